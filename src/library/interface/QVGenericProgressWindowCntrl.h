#pragma once

#include "library/interface/QVLinearProgressIndicatorView.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <atomic>
#include <memory>

// The small progress window of a long job that runs off the main thread (the
// export of a result, the restore of removed files): the text of the current
// step, a progress bar, a count line ("done / total") and a stop button.
//
// How a job uses it, all but wasStopped() on the main thread:
//   1. create() it; setIsInderminate() for the first phase;
//   2. start the bar's matching mode (spinner()->startIndeterminateAnimation()
//      or startDeterminateAnimation()), set infoFld()'s text, and show and
//      enable stopBtn() when the job can be stopped (it starts hidden);
//   3. showWindow(parent): a window-modal sheet of the parent, or without
//      one a window above the others, centred;
//   4. while working: infoFld()->setText(...), spinner()->updateProgress(
//      done / total * 100) when determinate, setCount(done, total);
//   5. poll wasStopped() between items (any thread) and end early when set;
//   6. at the end spinner()->stopAnimation() and closeWindow().
//
// Threads: made, changed and destroyed on the main thread; a worker hands its
// updates over with platform::runOnMain and only reads wasStopped() itself.
// create() may be called from a worker (it waits for the main thread, so the
// worker must hold no lock the main thread may wait for), and the last
// reference may be dropped on a worker: the window is then deleted on the
// main thread.
class QVGenericProgressWindowCntrl : public QObject
{
    Q_OBJECT
public:
    // Object names of the layout's controls ("Progress").
    static constexpr char kLayoutName[] = "Progress";
    static constexpr char kInfoFieldName[] = "infoFld";
    static constexpr char kSpinnerName[] = "spinner";
    static constexpr char kCountFieldName[] = "countFld";
    static constexpr char kStopButtonName[] = "stopBtn";

    // Loads the layout; wasStopped() is false. Main thread.
    QVGenericProgressWindowCntrl();
    ~QVGenericProgressWindowCntrl() override;

    // A new controller made on the main thread, from any thread; null only
    // when the application is shutting down.
    static std::shared_ptr<QVGenericProgressWindowCntrl> create();

    QDialog *window() const { return m_window; }
    QLabel *infoFld() const { return m_infoFld; }
    QVLinearProgressIndicatorView *spinner() const { return m_spinner; }
    QLabel *countFld() const { return m_countFld; }
    QPushButton *stopBtn() const { return m_stopBtn; }
    // The count line's format, the count field's text in the layout: two
    // "%@", for the done count and the total.
    QString countStr() const { return m_countStr; }

    // The job's choice of bar mode, kept for it; it does not drive the bar.
    bool isInderminate() const { return m_isInderminate; }
    void setIsInderminate(bool indeterminate) { m_isInderminate = indeterminate; }

    // Set once by the stop button; never reset. Any thread.
    bool wasStopped() const { return m_wasStopped.load(std::memory_order_acquire); }
    // The stop command.
    void stopAction();

    // The count field shows countStr() filled with both numbers written as
    // the user reads them (1,234 / 5,000).
    void setCount(double done, double total);

    // Shows the window as a window-modal sheet of parentWindow, or without
    // one centred on the screen and kept above other windows. The user
    // cannot close it: only closeWindow() and the stop button end it.
    void showWindow(QWidget *parentWindow);
    void closeWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadLayout();

    QPointer<QDialog> m_window;
    const QObject *m_windowObject = nullptr; // only compared, never used
    QPointer<QLabel> m_infoFld;
    QPointer<QVLinearProgressIndicatorView> m_spinner;
    QPointer<QLabel> m_countFld;
    QPointer<QPushButton> m_stopBtn;
    QString m_countStr;
    bool m_isInderminate = false;
    bool m_closing = false;
    std::atomic<bool> m_wasStopped{false};
};
