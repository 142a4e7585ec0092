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

// Shows one alert. present() is called on the main thread, one alert at a
// time (see runAlertStepOnMain).
class AlertPresenter
{
public:
    virtual ~AlertPresenter();
    virtual AlertAnswer present(const AlertRequest &request) = 0;
};

// The presenter alerts go to: a QMessageBoxAlertPresenter unless replaced.
std::shared_ptr<AlertPresenter> currentAlertPresenter();
// Replaces it (null restores the QMessageBox one) and answers the previous one.
std::shared_ptr<AlertPresenter> setCurrentAlertPresenter(std::shared_ptr<AlertPresenter> presenter);

// Runs step on the main thread and returns when it has run. On the main
// thread it runs at once. From another thread the caller waits; steps of
// several threads run one after the other in arrival order, and a step that
// arrives while another one's alert is open (its nested event loop delivers
// our call) waits in line instead of opening a second alert on top.
void runAlertStepOnMain(const std::function<void()> &step);

// Presents request through the current presenter, by way of runAlertStepOnMain.
AlertAnswer presentAlert(const AlertRequest &request);

// Steps delivered to the main thread that wait for the open alert to close.
int pendingAlertStepCount();

} // namespace platform
