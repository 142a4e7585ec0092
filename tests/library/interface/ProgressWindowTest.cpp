/*
 * Exercises the progress window through its controller: the widgets it builds, the count line, the
 * stop flag, showing it alone or as a sheet, and driving it from a worker thread. A job sets texts
 * and counts, shows the window, polls wasStopped() and finally calls closeWindow(); the stop
 * button only raises the flag. The dialog can die before the controller when its parent is
 * destroyed, so window() may turn null. The worker test shows the thread rule: widget calls are
 * handed to the main thread, while the stop flag is read directly by the worker.
 */
#include "../PinnedLocale.h"
#include "TestEnv.h"

#include "library/interface/QVGenericProgressWindowCntrl.h"
#include "library/interface/QVLinearProgressIndicatorView.h"
#include "platform/threads/MainThread.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Controller = QVGenericProgressWindowCntrl;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

class ProgressWindowTest : public testing::Test
{
protected:
    // The expected count texts, such as "1,234 / 5,000" and "2.5 / 10", depend on the locale's
    // separators. As a fixture member the pin is in place before a test body builds its controller
    // and outlives it.
    testlocale::PinnedLocale pin{"en_US", "UTC"};
};

} // namespace

TEST_F(ProgressWindowTest, TheLayoutAndItsFirstState)
{
    Controller controller;
    ASSERT_TRUE(controller.window());
    EXPECT_EQ(controller.window()->objectName(), s("Progress"));
    ASSERT_TRUE(controller.infoFld());
    ASSERT_TRUE(controller.spinner());
    ASSERT_TRUE(controller.countFld());
    ASSERT_TRUE(controller.stopBtn());
    // window() climbs to the top-level ancestor, so this proves that each control sits inside the
    // dialog and is not a loose widget.
    for (QWidget *control : std::initializer_list<QWidget *>{controller.infoFld(), controller.spinner(),
                                                             controller.countFld(), controller.stopBtn()})
        EXPECT_EQ(control->window(), controller.window()) << qPrintable(control->objectName());
    EXPECT_EQ(controller.window()->findChild<QVLinearProgressIndicatorView *>(s("spinner")), controller.spinner());
    // The count field's layout text is the format, and is not shown as it is.
    EXPECT_EQ(controller.countStr(), s("%@ / %@"));
    EXPECT_TRUE(controller.countFld()->text().isEmpty());
    EXPECT_FALSE(controller.wasStopped());
    EXPECT_FALSE(controller.isInderminate());
    // The stop button waits for a job that can be stopped.
    EXPECT_TRUE(controller.stopBtn()->isHidden());
    // Hidden and disabled are separate states, so a job has to call both show() and
    // setEnabled(true). The check above uses isHidden() because isVisible() would be false anyway
    // while the window itself is not shown.
    EXPECT_FALSE(controller.stopBtn()->isEnabled());
    EXPECT_FALSE(controller.stopBtn()->accessibleName().isEmpty());
    EXPECT_FALSE(controller.spinner()->isInderminate());
    EXPECT_FALSE(controller.window()->isVisible());
    controller.setIsInderminate(true);
    EXPECT_TRUE(controller.isInderminate());
    EXPECT_FALSE(controller.spinner()->isInderminate()) << "the flag is the job's; it does not drive the bar";
}

TEST_F(ProgressWindowTest, TheCountLineAndTheStepTextAsTheUserReadsThem)
{
    Controller controller;
    struct Case
    {
        double done, total;
        const char *expected;
    };
    // Grouping, a zero total and a fraction: whole values show no decimals, 2.5 keeps its one
    // digit, and 0 of 0 gives plain text because the line does no division.
    const Case cases[] = {{1234, 5000, "1,234 / 5,000"}, {0, 0, "0 / 0"}, {2.5, 10, "2.5 / 10"}};
    for (const Case &c : cases) {
        controller.setCount(c.done, c.total);
        EXPECT_EQ(controller.countFld()->text(), s(c.expected));
    }
    // Step texts carry file names: markup in a name stays text.
    EXPECT_EQ(controller.infoFld()->textFormat(), Qt::PlainText);
    EXPECT_EQ(controller.countFld()->textFormat(), Qt::PlainText);
}

TEST_F(ProgressWindowTest, StopIsSetOnceByTheButtonAndStays)
{
    Controller controller;
    // This is the job's part: a button left disabled would ignore the click below.
    controller.stopBtn()->show();
    controller.stopBtn()->setEnabled(true);
    controller.showWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    QTest::mouseClick(controller.stopBtn(), Qt::LeftButton);
    EXPECT_TRUE(controller.wasStopped());
    // A second click, and then a direct stopAction(), must leave the flag set; a toggle would turn
    // it back off here.
    QTest::mouseClick(controller.stopBtn(), Qt::LeftButton);
    EXPECT_TRUE(controller.wasStopped());
    controller.stopAction();
    EXPECT_TRUE(controller.wasStopped());
    // Stopping only tells the job: the window stays until the job closes it.
    EXPECT_TRUE(controller.window()->isVisible());
    controller.closeWindow();
    EXPECT_FALSE(controller.window()->isVisible());
}

TEST_F(ProgressWindowTest, WithoutAParentTheWindowFloatsCentredAndOnlyTheJobClosesIt)
{
    Controller controller;
    controller.spinner()->startIndeterminateAnimation();
    controller.infoFld()->setText(s("Restoring items…"));
    controller.showWindow(nullptr);
    QDialog *window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowCloseButtonHint);
    // The available geometry leaves out areas such as a taskbar, so the centre can differ from
    // that of the full screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Within the window frame's few pixels, unknown before the first showing.
    EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 3);
    EXPECT_LE(std::abs(window->geometry().center().y() - screen.center().y()), 3);

    // Neither a close request nor Escape ends it.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    // Escape reaches a QDialog through reject() and not through close(), so the window has to hold
    // off both paths.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(controller.wasStopped());

    controller.spinner()->stopAnimation();
    controller.closeWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller.spinner()->isStepping());
}

TEST_F(ProgressWindowTest, WithAParentItIsASheetOfThatWindow)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // A child widget is handed over, not the window itself, so the controller has to climb to the
    // top-level window to find the sheet's parent.
    auto *inner = new QWidget(&parent);
    {
        Controller controller;
        controller.showWindow(inner);
        QDialog *window = controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->parentWidget(), &parent) << "the sheet of the view's window";
        EXPECT_EQ(window->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        controller.closeWindow();
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_TRUE(parent.findChildren<QDialog *>().isEmpty()) << "the controller takes its window with it";

    // A parent that goes first takes the window with it; the controller copes.
    auto doomed = std::make_unique<QWidget>();
    doomed->show();
    Controller controller;
    controller.showWindow(doomed.get());
    // Destroying the parent deletes the dialog as its child. window() must then answer null and
    // not a dangling pointer.
    doomed.reset();
    EXPECT_FALSE(controller.window());
    // With the dialog gone these calls have nothing to act on. There is no expectation after them:
    // the test passes by getting through them without a crash.
    controller.setCount(1, 2);
    controller.closeWindow();
    controller.showWindow(nullptr);
}

TEST_F(ProgressWindowTest, AWorkerHandsItsUpdatesToTheMainThreadAndReadsTheStopFlag)
{
    // These are written on one thread and read on another, hence atomic. They live outside the
    // worker because the destroyed handler may run after the worker has finished.
    std::atomic<bool> workerDone{false};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> destroyedOnMain{false};
    std::atomic<bool> destroyed{false};
    QPointer<QDialog> window;
    QThread *mainThread = QThread::currentThread();

    std::thread worker([&] {
        std::shared_ptr<Controller> controller = Controller::create();
        if (!controller) {
            workerDone = true;
            return;
        }
        // Waiting ensures the window is set up before the loop starts, and keeps the captured
        // references valid while the main thread uses them.
        platform::runOnMainAndWait([&] {
            window = controller->window();
            // Connected without a receiver object, the lambda runs on whichever thread emits
            // destroyed(), so it records where the controller was really deleted.
            QObject::connect(controller.get(), &QObject::destroyed, [&, mainThread] {
                destroyedOnMain = QThread::currentThread() == mainThread;
                destroyed = true;
            });
            controller->setIsInderminate(false);
            controller->spinner()->startDeterminateAnimation();
            controller->stopBtn()->show();
            controller->stopBtn()->setEnabled(true);
            controller->showWindow(nullptr);
        });
        // Works until stopped; the deadline only keeps a broken stop from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const int total = 1000000;
        for (int i = 1; !controller->wasStopped() && std::chrono::steady_clock::now() < deadline; ++i) {
            // Only each thousandth step posts an update, which keeps the main thread's queue from
            // flooding. The shared pointer is captured by value, so a queued update still holds
            // the controller after the worker drops its own reference. For i = 234000 the count is
            // 234,000 and the bar gets 23.4.
            if (i % 1000 == 0)
                platform::runOnMain([controller, i, total] {
                    controller->setCount(i % total, total);
                    controller->spinner()->updateProgress(100.0 * (i % total) / total);
                });
            std::this_thread::yield();
        }
        // Read before the reset, this tells a real stop from a loop that ran into its deadline.
        sawStop = controller->wasStopped();
        // The job's last reference goes here, on the worker.
        controller.reset();
        workerDone = true;
    });

    // The main thread has to keep serving calls here, because the worker blocks until its setup
    // has run; joining first would deadlock. A filled count field proves that the window exists
    // and that an update has arrived.
    ASSERT_TRUE(testenv::waitFor([&] { return window && !window->findChild<QLabel *>(s("countFld"))->text().isEmpty(); }));
    QTest::mouseClick(window->findChild<QPushButton *>(s("stopBtn")), Qt::LeftButton);
    ASSERT_TRUE(testenv::waitFor([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_TRUE(sawStop) << "the job ended because it was stopped";
    // Deletion on the main thread can come later than the worker's end, so it is waited for
    // separately.
    ASSERT_TRUE(testenv::waitFor([&] { return destroyed.load(); }));
    EXPECT_TRUE(destroyedOnMain) << "the widgets go on the main thread";
    EXPECT_TRUE(window.isNull());
}
