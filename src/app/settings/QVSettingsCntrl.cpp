#include "app/settings/QVSettingsCntrl.h"

std::shared_ptr<QVSettingsCntrl> QVSettingsCntrl::initWithDictionary(const QVariantMap &)
{
    return std::shared_ptr<QVSettingsCntrl>(new QVSettingsCntrl);
}

QVSettingsCntrl::~QVSettingsCntrl() = default;
