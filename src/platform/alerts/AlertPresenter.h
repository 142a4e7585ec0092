#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {

// The answer codes of an alert: the first, second and third button, by the
// button's identity (Qt may lay the buttons out in another order).
inline constexpr qint64 kAlertFirstButtonReturn = 1000;
inline constexpr qint64 kAlertSecondButtonReturn = 1001;
inline constexpr qint64 kAlertThirdButtonReturn = 1002;
// The answer of an alert dropped before anyone answered it (the application
// quit while it waited or was open), as the platform answers an aborted
// modal session: no button, so no caller takes it for a choice.
inline constexpr qint64 kAlertNoAnswer = -1001;

// The platform's alert styles, with its values.
enum class AlertStyle { Warning = 0, Informational = 1, Critical = 2 };

struct AlertRequest
{
    AlertStyle style = AlertStyle::Warning;
    QString title;           // the message text, shown in bold
    QString informativeText; // the smaller text below
    // The first, second and third button titles, in that order. An empty title
    // means no button; with no button at all the alert gets a single OK.
    QStringList buttons;
    // The title of the check box (suppression or apply-to-all); empty: no box.
    QString checkBoxTitle;
    // A sheet on this window: the call returns at once and its answer is not
    // used. Null: application-modal, the call returns when the user answers.
    QPointer<QWidget> window;
};

struct AlertAnswer
{
    qint64 button = kAlertFirstButtonReturn;
    bool checkBoxOn = false;
};

// Shows alerts. The alert queue calls open() on the main thread, one alert at
// a time: the next opens only once the user has answered the one before.
class AlertPresenter
{
public:
    using Answered = std::function<void(const AlertAnswer &)>;

    virtual ~AlertPresenter();
    // Shows the alert and calls answered, on the main thread, once the user has
    // answered it; that may happen before open() returns (a sheet, a scripted
    // answer). open() itself never waits for the user.
    virtual void open(const AlertRequest &request, Answered answered) = 0;
    // Shows the alert through this presenter, in its turn in the alert queue,
    // and answers the user's answer. Any thread.
    AlertAnswer present(const AlertRequest &request);
};

// The presenter alerts go to: a QMessageBoxAlertPresenter unless replaced.
std::shared_ptr<AlertPresenter> currentAlertPresenter();
// Replaces it (null restores the QMessageBox one) and answers the previous one.
std::shared_ptr<AlertPresenter> setCurrentAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// The alert queue: every alert of the process is shown in it, one at a time,
// in the order they were asked for, from whichever thread. makeRequest runs on
// the main thread when the alert's turn comes (so it may read main-thread
// state); answered, when given, runs there as soon as the user has answered,
// before the caller goes on, whatever is shown next. A caller on another
// thread waits for its answer. A caller on the main thread is served at once
// when no alert is open; else it waits in an event loop of its own for its
// turn and its answer, so the alert open now, and a worker waiting for it, are
// never held up by an alert opened on top. presenter: the one to show it
// with; null: the current presenter when its turn comes.
AlertAnswer presentQueuedAlert(const std::function<AlertRequest()> &makeRequest,
                               const AlertPresenter::Answered &answered = {}, AlertPresenter *presenter = nullptr);

// Presents request through the current presenter, in the alert queue.
AlertAnswer presentAlert(const AlertRequest &request);

// Alerts waiting in the queue behind the open one.
int pendingAlertStepCount();

// Drops the open alert and every one waiting: each caller gets kAlertNoAnswer
// and goes on, and nothing of theirs runs any more. Main thread; done by
// itself when the application object goes, since no alert is shown after it.
void dropQueuedAlerts();

} // namespace platform
