#include "removal/restore/QVRestoreWindowCntrl.h"

QVRestoreWindowCntrl::QVRestoreWindowCntrl(QObject *parent)
    : QObject(parent)
{
}

QVRestoreWindowCntrl::~QVRestoreWindowCntrl() = default;

bool QVRestoreWindowCntrl::areTherePermanentFiles()
{
    return false;
}

void QVRestoreWindowCntrl::showWindowWithSourcesCntrl(const std::shared_ptr<QVSourcesCntrl> &) {}
