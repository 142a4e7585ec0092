#pragma once

#include "removal/QVRemoveSheet.h"

#include <atomic>
#include <memory>

class QVRemove;

// The state a removal sheet keeps for one session, without its window: the
// request it was made with, the user's choices, the stop flag and the
// progress. The sheet of the interface builds on it and draws the controls;
// headless, the controls do nothing. start() runs the engine on the removal
// queue; the session then ends when progress().isWorking turns false.
class QVRemoveSession : public QVRemoveSheet, public std::enable_shared_from_this<QVRemoveSession>
{
public:
    QVRemoveSession(QVRemovalRequest request, QVRemoveChoices choices);
    ~QVRemoveSession() override;

    const QVRemovalRequest &request() const override { return m_request; }
    QVRemoveChoices choices() const override { return m_choices; }
    bool wasStopped() const override { return m_wasStopped; }
    QVRemoveProgress &progress() override { return m_progress; }
    void setProgressIndeterminate(bool indeterminate, bool waitUntilDone) override;
    void setProgressInfo(const QString &text) override;
    void setStopButtonEnabled(bool enabled) override;

    // The stop button (main thread).
    void stop() { m_wasStopped = true; }
    // Makes the engine and starts it on the removal queue; once per session.
    std::shared_ptr<QVRemove> start();
    std::shared_ptr<QVRemove> engine() const { return m_engine; }

private:
    QVRemovalRequest m_request;
    QVRemoveChoices m_choices;
    QVRemoveProgress m_progress;
    std::atomic<bool> m_wasStopped{false};
    std::shared_ptr<QVRemove> m_engine;
};
