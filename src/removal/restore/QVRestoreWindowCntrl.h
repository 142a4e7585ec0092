#pragma once

#include <QObject>

#include <memory>

class QVSourcesCntrl;

// The Restore window: lists the removal sessions whose trashed files can be
// put back and restores the chosen ones. Main thread only.
class QVRestoreWindowCntrl : public QObject
{
    Q_OBJECT
public:
    explicit QVRestoreWindowCntrl(QObject *parent = nullptr);
    ~QVRestoreWindowCntrl() override;

    // true when the home Trash holds at least one restore file (Edit menu validation).
    static bool areTherePermanentFiles();
    // Keeps the registry weakly, fills the rows and brings the window to the front.
    void showWindowWithSourcesCntrl(const std::shared_ptr<QVSourcesCntrl> &sourcesCntrl);
};
