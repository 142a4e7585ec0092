/*
 * Checks how an alert request gets from its caller to a message box or a recorder, and how the
 * answer comes back. Some tests hand a request straight to the Qt presenter and let
 * ModalAlertDriver read and click the box. The others go through presentAlert, mostly with a
 * recording presenter, from workers and from the main thread. In the queue tests, timers on the
 * main thread play the user and a second asker while a call waits, and atomics tell when a worker
 * has its answer. The current presenter is shared state, so each test that calls presentAlert
 * installs its own first.
 */
#include "platform/alerts/AlertPresenter.h"
#include "platform/alerts/QMessageBoxAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "ModalAlertDriver.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using namespace platform;
using testenv::ModalAlertDriver;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// Three buttons and a check box let a test tell the answers apart: Remove gives 1000, Keep 1001
// and Later 1002, by position and not by title. Tests that open several alerts change the title to
// recognise each one.
AlertRequest threeButtons()
{
    AlertRequest request;
    request.style = AlertStyle::Informational;
    request.title = s("Remove the folder?");
    request.informativeText = s("It cannot be undone.");
    request.buttons = {s("Remove"), s("Keep"), s("Later")};
    request.checkBoxTitle = s("Do not ask again");
    return request;
}

} // namespace

// The call to present() returns only after the box is closed, so the callback copies out what the
// box showed and the checks come afterwards. Each round clicks another button, and only the middle
// one ticks the check box, so both of its states are seen.
TEST(QMessageBoxAlertPresenterTest, AnswersByButtonIdentity)
{
    QMessageBoxAlertPresenter presenter;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const AlertRequest request = threeButtons();
        QString defaultTitle, checkTitle, text, informative;
        int buttonCount = 0;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QPixmap picture;
        ModalAlertDriver user([&](QMessageBox *box) {
            // A missing default button or check box is read as an empty string, so it shows up as
            // a failed comparison below and not as a null dereference inside the callback.
            defaultTitle = box->defaultButton() ? box->defaultButton()->text() : QString();
            checkTitle = box->checkBox() ? box->checkBox()->text() : QString();
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            // The drawn picture at the box's scale, in place of the style's small one.
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
                picture = label->pixmap();
            buttonCount = int(box->buttons().size());
            if (index == 1)
                box->checkBox()->setChecked(true);
            ModalAlertDriver::buttonTitled(box, request.buttons.at(index))->click();
        });
        const AlertAnswer answer = presenter.present(request);
        EXPECT_EQ(user.handled(), 1);
        // The answer follows the position in the request, whatever order the style lays the
        // buttons out in: index 2 clicks Later and must give 1000 + 2 = 1002.
        EXPECT_EQ(answer.button, kAlertFirstButtonReturn + index);
        EXPECT_EQ(answer.checkBoxOn, index == 1);
        EXPECT_EQ(defaultTitle, s("Remove")) << "the first button is the default one";
        EXPECT_EQ(checkTitle, s("Do not ask again"));
        EXPECT_EQ(text, request.title);
        EXPECT_EQ(informative, request.informativeText);
        EXPECT_EQ(icon, QMessageBox::Information);
        // The logical size is compared, since the pixmap holds more pixels on a dense screen: at a
        // device pixel ratio of 2, a side of n is 2n pixels wide.
        EXPECT_EQ(picture.deviceIndependentSize().toSize(),
                  QSize(QMessageBoxAlertPresenter::kIconSide, QMessageBoxAlertPresenter::kIconSide));
        // The icon is drawn a second time at the ratio the box used; with another ratio the two
        // images would differ in size and could not be equal.
        EXPECT_EQ(picture.toImage(),
                  QMessageBoxAlertPresenter::flatIcon(AlertStyle::Informational, QMessageBoxAlertPresenter::kIconSide,
                                                      picture.devicePixelRatio())
                      .toImage());
        EXPECT_EQ(buttonCount, 3);
    }
}

// Covers requests with missing or empty titles and the answer Escape gives. Empty entries must not
// become blank buttons, and a request left with no title at all still needs one button to close
// it.
TEST(QMessageBoxAlertPresenterTest, EmptyTitlesGiveNoButtonAndEscapeDeclines)
{
    QMessageBoxAlertPresenter presenter;
    struct Case
    {
        const char *name;
        QStringList buttons;
        int expectedButtons;
        qint64 escapeAnswer;
    };
    // With two real titles Escape counts as the second button, the declining one, so the answer is
    // 1001. With a single OK there is nothing else to pick, and Escape gives 1000.
    const Case cases[] = {
        {"two choices", {s("Allow"), s("Don't allow"), QString()}, 2, kAlertSecondButtonReturn},
        {"no titles: a single OK", {}, 1, kAlertFirstButtonReturn},
        {"empty titles only", {QString(), QString(), QString()}, 1, kAlertFirstButtonReturn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertRequest request;
        request.title = s("Question");
        request.buttons = c.buttons;
        int buttonCount = 0;
        // Starts as true so that the check below fails if the callback did not run at all.
        bool hasCheckBox = true;
        ModalAlertDriver user([&](QMessageBox *box) {
            buttonCount = int(box->buttons().size());
            hasCheckBox = box->checkBox() != nullptr;
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const AlertAnswer answer = presenter.present(request);
        EXPECT_EQ(buttonCount, c.expectedButtons);
        EXPECT_FALSE(hasCheckBox);
        EXPECT_EQ(answer.button, c.escapeAnswer);
        EXPECT_FALSE(answer.checkBoxOn);
    }
}

TEST(QMessageBoxAlertPresenterTest, SheetOnAWindowReturnsAtOnce)
{
    QWidget window;
    window.show();
    AlertRequest request = threeButtons();
    // Naming a window turns the request into a sheet: it is modal to that window only, and
    // present() comes back while it is still open. The return value is therefore not looked at
    // here.
    request.window = &window;
    QMessageBoxAlertPresenter presenter;
    presenter.present(request); // returns without anyone answering
    auto *sheet = window.findChild<QMessageBox *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    // The raw pointer dangles once the sheet is gone, while QPointer turns null by itself. The
    // deletion may come only after the click has returned, so the test waits for it with events
    // being served.
    QPointer<QMessageBox> guard(sheet);
    ModalAlertDriver::buttonTitled(sheet, s("Keep"))->click();
    EXPECT_TRUE(testenv::waitFor([&] { return guard.isNull(); })) << "the sheet deletes itself when closed";
}

// A worker cannot show an alert itself: its call is passed to the main thread and blocks until the
// answer is there. The recorder notes which thread it was called on, which the last check reads.
TEST(AlertPresenterTest, WorkerWaitsForTheAnswerGivenOnTheMainThread)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    // Queued before the worker starts, so the answer is ready whenever the call arrives.
    recorder->enqueueAnswer(kAlertThirdButtonReturn, true);

    std::atomic<bool> done{false};
    AlertAnswer answer;
    std::thread worker([&] {
        AlertRequest request = threeButtons();
        answer = presentAlert(request);
        done = true;
    });
    // The wait has to come before the join: it lets the main thread serve the worker's request.
    // Joining first would block the main thread while the worker waits for it.
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }));
    worker.join();
    // The answer is not atomic; it may be read here because the join orders the worker's write
    // before this line.
    EXPECT_EQ(answer.button, kAlertThirdButtonReturn);
    EXPECT_TRUE(answer.checkBoxOn);
    EXPECT_EQ(recorder->requestCount(), 1);
    EXPECT_TRUE(recorder->allOnMainThread());
}

TEST(AlertPresenterTest, MainThreadCallIsServedDirectly)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    recorder->enqueueAnswer(kAlertSecondButtonReturn);
    // No event loop runs here: a queued hop to ourselves would never return.
    EXPECT_EQ(presentAlert(threeButtons()).button, kAlertSecondButtonReturn);
    EXPECT_EQ(recorder->requestCount(), 1);
}

// Two askers, one alert at a time: the worker's alert opens first, the main thread asks while it
// is open, and its alert must wait. The order checked is open Worker, close Worker, the worker
// goes on, and only then the main thread's answer.
TEST(AlertPresenterTest, AnAlertOfTheMainThreadWaitsForTheOpenOneAndItsWorkerGoesOnWhenAnswered)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    // A modal recorder keeps each alert open until answerOpenAlert() is called, where otherwise it
    // takes its answers from the queue filled by enqueueAnswer().
    recorder->setModal(true);
    AlertRequest fromWorker = threeButtons();
    fromWorker.title = s("Worker?");
    AlertRequest fromMain = threeButtons();
    fromMain.title = s("Main?");

    std::atomic<bool> workerDone{false};
    AlertAnswer workerAnswer;
    std::thread worker([&] {
        workerAnswer = presentAlert(fromWorker);
        workerDone = true;
    });

    // While the worker's alert is open, main-thread work asks a question of its own.
    std::optional<AlertAnswer> mainAnswer;
    QTimer asker;
    asker.setSingleShot(false);
    QObject::connect(&asker, &QTimer::timeout, [&] {
        // Asks once, and only when the worker's alert is really open; asking earlier could let the
        // main thread's alert go first.
        if (recorder->openCount() != 1 || mainAnswer)
            return;
        // Stopped before the call, as presentAlert() serves events while it waits and mainAnswer
        // stays empty until it returns: a running timer would ask again from inside that wait.
        asker.stop();
        mainAnswer = presentAlert(fromMain);
    });
    asker.start(1);
    // The user answers the alert in front, each by its title; the main
    // thread's question is answered only once the worker has gone on.
    bool workerWentOnFirst = false;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (recorder->openCount() == 0 || asker.isActive())
            return; // nothing open, or the main thread has not asked yet
        // The last event is "open " plus the title while an alert is open, so dropping 5
        // characters turns "open Worker?" into "Worker?". The check on openCount() above rules out
        // a "close" event, whose prefix is one longer.
        const QString front = recorder->events().last().mid(5);
        // With the main thread's alert still unanswered, the worker must already be able to
        // finish. If its release hung on the next alert, this wait would run out and leave the
        // flag false.
        if (front == fromMain.title)
            workerWentOnFirst = testenv::waitFor([&] { return workerDone.load(); }, std::chrono::seconds(10));
        // The two alerts get different answers, 1001 for the worker and 1002 for the main thread,
        // so a mix-up between the callers shows in the last checks.
        recorder->answerOpenAlert({front == fromMain.title ? kAlertThirdButtonReturn : kAlertSecondButtonReturn, false});
    });
    user.start(2);
    EXPECT_TRUE(testenv::waitFor([&] { return workerDone.load() && mainAnswer.has_value(); }));
    user.stop();
    asker.stop();
    worker.join();
    ASSERT_TRUE(mainAnswer.has_value());

    EXPECT_EQ(recorder->maxOpenAtOnce(), 1) << qPrintable(recorder->events().join(s(", ")));
    EXPECT_EQ(recorder->events(),
              QStringList({s("open Worker?"), s("close Worker?"), s("open Main?"), s("close Main?")}));
    EXPECT_TRUE(workerWentOnFirst) << "the worker whose question was answered does not wait for the next alert";
    EXPECT_EQ(workerAnswer.button, kAlertSecondButtonReturn);
    EXPECT_EQ(mainAnswer->button, kAlertThirdButtonReturn);
}

// Three calls nest on the main thread's stack. First waits, a timer served in that wait asks
// Second, and a timer served in Second's wait asks Third. The alerts open in the order asked, but
// the calls can only return from the innermost outwards.
TEST(AlertPresenterTest, AlertsAskedForWhileOneIsOpenOpenInTheOrderAsked)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    recorder->setModal(true);
    QStringList asked;
    auto ask = [&](const QString &title) {
        AlertRequest request = threeButtons();
        request.title = title;
        // The entry is added after presentAlert() returns, so the list shows the order of
        // returning, not of asking. An answer of 1000 to First gives "First: 1000".
        asked << title + s(": %1").arg(presentAlert(request).button);
    };
    // While the first alert is open the main thread asks twice more, the
    // second time from within its wait for the first: each waits its turn.
    QTimer::singleShot(0, [&] {
        // Scheduled before the call below, which does not return until it is answered; it
        // therefore fires while Second is still waiting.
        QTimer::singleShot(0, [&] { ask(s("Third")); });
        ask(s("Second"));
    });
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // First is not answered until both others stand in the queue, as otherwise the test could
        // pass without any alert having waited behind another.
        if (recorder->openCount() == 0 || (recorder->requestCount() == 1 && pendingAlertStepCount() < 2))
            return;
        const QString front = recorder->events().last().mid(5);
        recorder->answerOpenAlert({front == s("First")    ? kAlertFirstButtonReturn
                                   : front == s("Second") ? kAlertSecondButtonReturn
                                                          : kAlertThirdButtonReturn,
                                   false});
    });
    user.start(2);
    ask(s("First"));
    EXPECT_TRUE(testenv::waitFor([&] { return asked.size() == 3; }));
    user.stop();
    EXPECT_EQ(recorder->maxOpenAtOnce(), 1);
    EXPECT_EQ(recorder->events(), QStringList({s("open First"), s("close First"), s("open Second"), s("close Second"),
                                               s("open Third"), s("close Third")}));
    // A caller on the main thread returns once those above it on its stack have.
    EXPECT_EQ(asked, QStringList({s("Third: 1002"), s("Second: 1001"), s("First: 1000")}));
}

// File names reach the box as part of its texts, so tags in them have to appear letter by letter.
// Both labels are checked for their text and for their format, since the text alone reads the same
// when it is drawn as rich text.
TEST(QMessageBoxAlertPresenterTest, NamesAndMessagesShowAsPlainText)
{
    QMessageBoxAlertPresenter presenter;
    AlertRequest request;
    request.title = s("Move \u201C<s>old</s> photo.jpg\u201D to the Trash?");
    request.informativeText = s("<b>Copies</b> of <i>it</i> & <a href=\"x\">more</a>");
    request.buttons = {s("<u>Move</u>"), s("Keep")};
    request.checkBoxTitle = s("<i>Apply to all</i>");
    QString shownText, shownInformative;
    bool plainText = false, plainInformative = false;
    ModalAlertDriver user([&](QMessageBox *box) {
        shownText = box->text();
        plainText = box->textFormat() == Qt::PlainText;
        auto *informative = box->findChild<QLabel *>(s("qt_msgbox_informativelabel"));
        ASSERT_NE(informative, nullptr);
        shownInformative = informative->text();
        plainInformative = informative->textFormat() == Qt::PlainText;
        // Found by title, so this also tells that the titles holding tags did not disturb the
        // other button.
        ModalAlertDriver::buttonTitled(box, s("Keep"))->click();
    });
    EXPECT_EQ(presenter.present(request).button, kAlertSecondButtonReturn);
    EXPECT_EQ(shownText, request.title);
    EXPECT_TRUE(plainText) << "a file name that looks like markup shows as it is";
    EXPECT_EQ(shownInformative, request.informativeText);
    EXPECT_TRUE(plainInformative);
}

// Whoever made the text, a name that is not UTF-8 reads "\xE9", never a box.
TEST(QMessageBoxAlertPresenterTest, ANameThatIsNotUtf8ReadsAsItsBytes)
{
    QMessageBoxAlertPresenter presenter;
    AlertRequest request;
    // The byte E9 alone is not valid UTF-8. It travels inside the QString in the form
    // pathFromBytes() gives it, and the box must show the four characters \xE9 in its place.
    request.title = s("\"") + pathFromBytes("caf\xe9-latin1.bin") + s("\" could not be opened.");
    request.informativeText = s("In ") + pathFromBytes("/home/u/dir-\xff\xfe");
    QString shownText, shownInformative;
    ModalAlertDriver user([&](QMessageBox *box) {
        shownText = box->text();
        if (auto *informative = box->findChild<QLabel *>(s("qt_msgbox_informativelabel")))
            shownInformative = informative->text();
        // The request names no buttons, so the box has just its single OK.
        box->buttons().first()->click();
    });
    presenter.present(request);
    EXPECT_EQ(shownText, s("\"caf\\xE9-latin1.bin\" could not be opened."));
    EXPECT_EQ(shownInformative, s("In /home/u/dir-\\xFF\\xFE"));
}

// The same queueing as with the recorder, but with real message boxes: the driver's callback runs
// once for each box, and leaves the worker's box open so that the main thread can ask meanwhile.
TEST(QMessageBoxAlertPresenterTest, ABoxOfTheMainThreadOpensOnceTheWorkersBoxIsAnswered)
{
    // The call hands back the presenter it replaces, which is put in place again at the end so
    // that real boxes do not open in later tests.
    const std::shared_ptr<AlertPresenter> previous =
        setCurrentAlertPresenter(std::make_shared<QMessageBoxAlertPresenter>());
    AlertRequest fromWorker = threeButtons();
    fromWorker.title = s("Worker?");
    AlertRequest fromMain = threeButtons();
    fromMain.title = s("Main?");

    std::atomic<bool> workerDone{false};
    std::optional<AlertAnswer> mainAnswer;
    QStringList seen;
    int mostBoxesShown = 0;
    bool workerWentOnFirst = false;
    QPointer<QMessageBox> workerBox;
    ModalAlertDriver user([&](QMessageBox *box) {
        seen << box->text();
        int shown = 0;
        // Counts the message boxes visible at this moment, the new one included. A second box
        // opening above the first would make it 2.
        for (QWidget *widget : QApplication::topLevelWidgets())
            shown += qobject_cast<QMessageBox *>(widget) && widget->isVisible();
        mostBoxesShown = std::max(mostBoxesShown, shown);
        if (box->text() == fromWorker.title) {
            // While it is open, main-thread work asks a question of its own.
            workerBox = box;
            // Posted and not called here, so that the callback can return and leave the worker's
            // box open before the main thread starts to wait.
            QTimer::singleShot(0, [&] { mainAnswer = presentAlert(fromMain); });
            return;
        }
        workerWentOnFirst = testenv::waitFor([&] { return workerDone.load(); }, std::chrono::seconds(10));
        ModalAlertDriver::buttonTitled(box, s("Later"))->click();
    });
    // The user answers the worker's box once the main thread has asked (or its
    // box has opened on top).
    QTimer worker;
    QObject::connect(&worker, &QTimer::timeout, [&] {
        // One pending step means the main thread's question is queued behind the open box. The
        // second condition keeps the test from hanging if both boxes are shown; the count of boxes
        // then fails.
        if (workerBox && (pendingAlertStepCount() == 1 || seen.size() == 2)) {
            ModalAlertDriver::buttonTitled(workerBox, s("Keep"))->click();
            // Cleared so that a later tick does not click the same box again.
            workerBox = nullptr;
        }
    });
    worker.start(2);
    AlertAnswer workerAnswer;
    std::thread asking([&] {
        workerAnswer = presentAlert(fromWorker);
        workerDone = true;
    });
    EXPECT_TRUE(testenv::waitFor([&] { return workerDone.load() && mainAnswer.has_value(); }));
    worker.stop();
    asking.join();
    setCurrentAlertPresenter(previous);

    EXPECT_EQ(seen, QStringList({fromWorker.title, fromMain.title}));
    EXPECT_EQ(mostBoxesShown, 1) << "one box at a time";
    EXPECT_TRUE(workerWentOnFirst);
    EXPECT_EQ(workerAnswer.button, kAlertSecondButtonReturn);
    ASSERT_TRUE(mainAnswer.has_value());
    EXPECT_EQ(mainAnswer->button, kAlertThirdButtonReturn);
}

// As the application object goes, the queued call that would have shown a
// worker's alert is dropped with the other posted events: the worker gets no
// answer and goes on.
TEST(AlertPresenterTest, AWorkerWhoseAlertIsDroppedBeforeItShowsGetsNoAnswer)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    std::atomic<bool> done{false};
    AlertAnswer answer;
    std::thread worker([&] {
        answer = presentAlert(threeButtons());
        done = true;
    });
    // The main thread serves no event meanwhile, and drops what is posted to it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        // A queued call is posted as a MetaCall event, so removing that type destroys the call
        // before it runs. It is repeated because the worker may post at any moment after a pass.
        QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A std::thread that is destroyed while joinable ends the whole process, so a stuck worker is
    // detached before FAIL() leaves the test.
    if (!done) {
        worker.detach(); // waits for ever: the fault under test
        FAIL() << "the worker still waits for the dropped alert";
    }
    worker.join();
    EXPECT_EQ(answer.button, kAlertNoAnswer);
    EXPECT_EQ(recorder->requestCount(), 0);
}

// At the quit the open alert and those waiting behind it are dropped: their
// callers, workers and the main thread alike, get no answer; a late answer of
// the dropped alert reaches nobody, and the next alert is shown as usual.
TEST(AlertPresenterTest, AlertsDroppedAtTheQuitAnswerNoAnswerAndTheQueueGoesOn)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    recorder->setModal(true);
    std::atomic<int> done{0};
    AlertAnswer first, second;
    std::optional<AlertAnswer> fromMain;
    std::thread one([&] {
        first = presentAlert(threeButtons());
        ++done;
    });
    // The second worker starts only once the first alert is open, which settles which of the two
    // is shown and which one waits.
    ASSERT_TRUE(testenv::waitFor([&] { return recorder->openCount() == 1; }));
    std::thread two([&] {
        second = presentAlert(threeButtons());
        ++done;
    });
    QTimer::singleShot(0, [&] { fromMain = presentAlert(threeButtons()); });
    // The quit comes while the main thread waits in its turn, behind the worker.
    bool dropped = false;
    QTimer quit;
    QObject::connect(&quit, &QTimer::timeout, [&] {
        // Two steps are the second worker and the main thread; the open alert is not counted.
        // Dropping any earlier would miss one of the callers.
        if (dropped || pendingAlertStepCount() != 2)
            return;
        EXPECT_FALSE(fromMain.has_value());
        dropQueuedAlerts();
        // The timer keeps ticking, and the flag makes sure the drop happens once.
        dropped = true;
    });
    quit.start(1);
    EXPECT_TRUE(testenv::waitFor([&] { return done.load() == 2 && fromMain.has_value(); }));
    quit.stop();
    if (done.load() != 2) {
        one.detach(); // they wait for ever: the fault under test
        two.detach();
        FAIL() << "a worker still waits for a dropped alert";
    }
    one.join();
    two.join();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(first.button, kAlertNoAnswer);
    EXPECT_EQ(second.button, kAlertNoAnswer);
    ASSERT_TRUE(fromMain.has_value());
    EXPECT_EQ(fromMain->button, kAlertNoAnswer);
    EXPECT_EQ(pendingAlertStepCount(), 0);
    EXPECT_EQ(recorder->requestCount(), 1) << "the waiting ones were never shown";

    // The user answers the dropped alert late: nobody hears it.
    EXPECT_TRUE(recorder->answerOpenAlert({kAlertFirstButtonReturn, false}));
    // Back to ready answers: the last call runs on the main thread, with no timer left to answer
    // an alert that stays open.
    recorder->setModal(false);
    recorder->enqueueAnswer(kAlertThirdButtonReturn);
    // Answered with 1002 and not with the late 1000, so neither the old answer nor a queue still
    // marked as busy is left over from the drop.
    EXPECT_EQ(presentAlert(threeButtons()).button, kAlertThirdButtonReturn);
    EXPECT_EQ(recorder->requestCount(), 2);
}
