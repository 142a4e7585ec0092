/*
 * Puts questions and notices to the shared QVErrorDelegate and checks what reaches the alert
 * presenter and what comes back to the caller. SetUp writes two small string tables and installs a
 * recording presenter. A test then queues an answer, makes the call and reads the recorded request
 * or the stored defaults. The delegate and the defaults are process-wide objects, while the tables
 * and the recorder belong to one test. The later tests call from worker threads, so the main
 * thread has to keep running its event loop until the worker is done, and join afterwards.
 */
#include "library/QVErrorDelegate.h"
#include "platform/settings/AppPaths.h"
#include "platform/alerts/QMessageBoxAlertPresenter.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "ModalAlertDriver.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::AlertAnswer;
using platform::AlertRequest;
using platform::AlertStyle;
using platform::kAlertFirstButtonReturn;
using platform::kAlertSecondButtonReturn;
using platform::kAlertThirdButtonReturn;
using platform::RecordingAlertPresenter;
using testenv::ModalAlertDriver;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// gtest builds a new fixture object for each test, so the tree and the recorder start empty. The
// delegate and the defaults are shared with the rest of the process. Tests that expect a question
// to appear rely on its suppression key being unset when they begin.
class QVErrorDelegateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The same keys in both tables with different texts show which table was read.
        tree.createFile(s("Errors.strings"), "cant_move = Error: cannot move %@ to %@\n"
                                             "cant_move_mess = Error detail %@\n"
                                             "remove_folder = Error: remove %@?\n"
                                             "remove_mess = Error: no undo\n"
                                             "remove_button = Error Remove\n"
                                             "dont_remove_button = Error Keep\n"
                                             "later_button = Error Later\n");
        // The remove and later keys stand in both tables, the cant_move texts only in Errors, and
        // the done and check box texts only here. A key looked up in a table without it would be
        // shown as the bare key, so a wrong lookup is visible in the title.
        tree.createFile(s("Localizable.strings"), "remove_folder = Remove %@?\n"
                                                  "remove_mess = There is no undo.\n"
                                                  "remove_button = Remove\n"
                                                  "dont_remove_button = Keep\n"
                                                  "later_button = Later\n"
                                                  "done_title = Done with %@\n"
                                                  "done_mess = All %@ copies moved.\n"
                                                  "suppression_message_text = Do not show again\n"
                                                  "apply_to_all = Apply to all\n");
        // The lookup folder has to point at the tree before the delegate is called, or the texts
        // would not be the ones written above. The recorder then takes the alerts, so no window
        // waits for a click.
        platform::setStringTablesFolderForTesting(tree.root());
        platform::setCurrentAlertPresenter(recorder);
    }
    // The tree ends with the fixture, so the folder setting must not go on pointing at it. The
    // presenter is not put back here; the next SetUp installs its own recorder over it.
    void TearDown() override { platform::setStringTablesFolderForTesting(QString()); }

    // Returns a copy of the newest request, or a default one when nothing was asked. QList::last()
    // must not be called on an empty list, and with the default request a missing alert shows up
    // as a failed comparison instead.
    AlertRequest lastRequest() const
    {
        const QList<AlertRequest> all = recorder->requests();
        return all.isEmpty() ? AlertRequest() : all.last();
    }

    // The two-button question shared by the suppression tests. The third key is empty, so there is
    // no "later" choice, and hide_remove_folder is the defaults key under which a ticked box is
    // remembered.
    qint64 askRemove(bool treatsAsError = false)
    {
        return delegate->askToTheUserWithView(s("remove_folder"), s("remove_mess"), {s("Photos")}, s("remove_button"),
                                              s("dont_remove_button"), QString(), s("hide_remove_folder"), treatsAsError);
    }

    testenv::TempTree tree;
    // Shared ownership: the alert layer holds the same object that the test reads, so queued
    // answers and recorded requests meet in one place.
    std::shared_ptr<RecordingAlertPresenter> recorder = std::make_shared<RecordingAlertPresenter>();
    QVErrorDelegate *delegate = QVErrorDelegate::sharedControl();
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
};

} // namespace

TEST_F(QVErrorDelegateTest, SharedControlIsOneInstance)
{
    EXPECT_EQ(QVErrorDelegate::sharedControl(), delegate);
}

TEST_F(QVErrorDelegateTest, ErrorAlertReadsTheErrorsTable)
{
    // Both names go into the title, in order. The message has a placeholder of its own, but this
    // form has no argument for message names, so it stays unfilled.
    delegate->showError(s("cant_move"), s("cant_move_mess"), {s("a.jpg"), s("Trash")});
    ASSERT_EQ(recorder->requestCount(), 1);
    const AlertRequest alert = lastRequest();
    EXPECT_EQ(alert.title, s("Error: cannot move a.jpg to Trash"));
    EXPECT_EQ(alert.informativeText, s("Error detail %@")) << "the informative text is filled only from mess_names";
    EXPECT_EQ(alert.style, AlertStyle::Warning);
    EXPECT_TRUE(alert.buttons.isEmpty()) << "the presenter's own OK";
    EXPECT_TRUE(alert.checkBoxTitle.isEmpty());
    EXPECT_TRUE(alert.window.isNull());
}

TEST_F(QVErrorDelegateTest, ErrorAlertForms)
{
    // The error key decides whether there is an alert. A message and names without it produce no
    // request, so the count is still zero.
    delegate->showError(QString(), s("cant_move_mess"), {s("x")});
    EXPECT_EQ(recorder->requestCount(), 0) << "no error key, no alert";

    // In the dictionary form additionalName feeds the title. The single name fills the first place
    // and the second keeps its %@.
    delegate->showError(QVariantMap{{s("error"), s("cant_move")},
                                    {s("message"), s("cant_move_mess")},
                                    {s("additionalName"), QStringList{s("b.jpg")}}});
    EXPECT_EQ(lastRequest().title, s("Error: cannot move b.jpg to %@"));
    EXPECT_EQ(lastRequest().informativeText, s("Error detail %@"));

    // This form has separate lists: names fills the title and mess_names fills the message. It is
    // the one call in this test whose message placeholder gets a value.
    delegate->showErrorWithDict(QVariantMap{{s("error"), s("cant_move")},
                                            {s("messKey"), s("cant_move_mess")},
                                            {s("names"), QStringList{s("c"), s("d")}},
                                            {s("mess_names"), QStringList{s("e")}}});
    EXPECT_EQ(lastRequest().title, s("Error: cannot move c to d"));
    EXPECT_EQ(lastRequest().informativeText, s("Error detail e"));

    delegate->showError(s("not_in_any_table"));
    EXPECT_EQ(lastRequest().title, s("not_in_any_table")) << "a missing key is shown as it is";
    EXPECT_EQ(lastRequest().informativeText, QString());
}

TEST_F(QVErrorDelegateTest, PlaceholdersAreFilledOnceFromTheNames)
{
    struct Case
    {
        const char *name;
        QStringList names;
        const char *title;
    };
    // Names are matched to places from left to right. Too few names leave the remaining places as
    // they are, and surplus names are ignored. Text that came in with a name is not searched again
    // for places.
    const Case cases[] = {
        {"two names", {s("a"), s("b")}, "Error: cannot move a to b"},
        {"one name leaves the second place", {s("a")}, "Error: cannot move a to %@"},
        {"a third name is dropped", {s("a"), s("b"), s("c")}, "Error: cannot move a to b"},
        {"no names", {}, "Error: cannot move %@ to %@"},
        {"names with placeholders stay literal", {s("a%@b"), s("%1 %2")}, "Error: cannot move a%@b to %1 %2"},
    };
    for (const Case &c : cases) {
        delegate->showError(s("cant_move"), QString(), c.names);
        EXPECT_EQ(lastRequest().title, s(c.title)) << c.name;
    }
    // Shows that filling is a single pass. Replacing the first %@ found, once per name, would put
    // x into the text just inserted and give "x and %@"; the expected result keeps the inserted %@
    // and puts x in the second place.
    EXPECT_EQ(delegate->replaceContentOfString(s("%@ and %@"), {s("%@"), s("x")}), s("%@ and x"));
}

TEST_F(QVErrorDelegateTest, QuestionTakesAllTextsFromOneTable)
{
    struct Case
    {
        bool treatsAsError;
        AlertStyle style;
        QStringList expected; // title, message, three buttons
    };
    // The flag switches the table and the style together. Since the two tables differ in each of
    // these five texts, a single text taken from the wrong table breaks the comparison.
    const Case cases[] = {
        {false,
         AlertStyle::Informational,
         {s("Remove Photos?"), s("There is no undo."), s("Remove"), s("Keep"), s("Later")}},
        {true,
         AlertStyle::Warning,
         {s("Error: remove Photos?"), s("Error: no undo"), s("Error Remove"), s("Error Keep"), s("Error Later")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.treatsAsError);
        bool status = true;
        delegate->askToTheUser(s("remove_folder"), s("remove_mess"), {s("Photos")}, s("remove_button"),
                               s("dont_remove_button"), s("later_button"), false, &status, c.treatsAsError);
        const AlertRequest alert = lastRequest();
        EXPECT_EQ(alert.style, c.style);
        // Title, message and buttons are joined into one list of five, so a failure prints the
        // whole alert and the button order is checked as well.
        EXPECT_EQ((QStringList{alert.title, alert.informativeText} + alert.buttons), c.expected);
    }
}

TEST_F(QVErrorDelegateTest, QuestionAnswersTheCodeOfThePressedButton)
{
    for (qint64 code : {kAlertFirstButtonReturn, kAlertSecondButtonReturn, kAlertThirdButtonReturn}) {
        // The queued answer is what the recorder will report as the pressed button, so it has to
        // be there before the call, which does not return until it has an answer.
        recorder->enqueueAnswer(code);
        // A null status pointer is accepted here, as no box is shown and there is no state to
        // report.
        EXPECT_EQ(delegate->askToTheUser(s("remove_folder"), QString(), {}, s("remove_button"), s("dont_remove_button"),
                                         s("later_button"), false, nullptr, false),
                  code);
        // The delegate also keeps the code of the last answer, so it can still be read after the
        // call has returned.
        EXPECT_EQ(delegate->userChoice(), code);
    }
    // Two choices: the empty third key gives no third button.
    delegate->askToTheUser(s("remove_folder"), QString(), {}, s("remove_button"), s("dont_remove_button"), QString(),
                           false, nullptr, false);
    // The request still carries three entries, the last one empty. A presenter therefore has to
    // take an empty title as no button and not count entries.
    EXPECT_EQ(lastRequest().buttons, (QStringList{s("Remove"), s("Keep"), QString()}));
}

TEST_F(QVErrorDelegateTest, ApplyToAllBoxReportsItsState)
{
    // Keeps the texts fixed so that the cases below differ only in whether the box is shown, the
    // queued answer and the flag passed in.
    auto ask = [&](bool showView, bool *status) {
        return delegate->askToTheUser(s("remove_folder"), QString(), {}, s("remove_button"), s("dont_remove_button"),
                                      QString(), showView, status, false);
    };
    bool status = true;
    recorder->enqueueAnswer(kAlertFirstButtonReturn, true);
    ask(false, &status);
    EXPECT_TRUE(lastRequest().checkBoxTitle.isEmpty());
    EXPECT_TRUE(status) << "without the box the flag is left as it was";

    // Set to true again so that the false expected below must have been written by the call. The
    // next case starts from that false and expects true, which covers the other direction.
    status = true;
    recorder->enqueueAnswer(kAlertSecondButtonReturn, false);
    EXPECT_EQ(ask(true, &status), kAlertSecondButtonReturn);
    EXPECT_EQ(lastRequest().checkBoxTitle, s("Apply to all"));
    EXPECT_FALSE(status);

    recorder->enqueueAnswer(kAlertSecondButtonReturn, true);
    ask(true, &status);
    EXPECT_TRUE(status);
    // The box here speaks for the operation in progress and its state goes back through the
    // pointer. The suppression box of askToTheUserWithView differs: it writes to the defaults.
    EXPECT_FALSE(defaults.objectForKey(s("applyToAll")).isValid()) << "apply-to-all is not stored";
}

TEST_F(QVErrorDelegateTest, SuppressedQuestionAnswersFirstButtonWithoutAlert)
{
    // With the key already set, the call answers as if the first button had been pressed and
    // returns before the presenter is reached. No answer is queued, as none is needed.
    defaults.setBool(true, s("hide_remove_folder"));
    EXPECT_EQ(askRemove(), kAlertFirstButtonReturn);
    EXPECT_EQ(recorder->requestCount(), 0);
}

TEST_F(QVErrorDelegateTest, TickedBoxWithFirstButtonSuppressesTheQuestion)
{
    recorder->enqueueAnswer(kAlertFirstButtonReturn, true);
    EXPECT_EQ(askRemove(), kAlertFirstButtonReturn);
    EXPECT_EQ(lastRequest().checkBoxTitle, s("Do not show again"));
    EXPECT_EQ(defaults.objectForKey(s("hide_remove_folder")), QVariant(true));
    // Writes the defaults out so that the second UserDefaults object, built on the same file,
    // reads the value from disk and not from the memory of the shared one.
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(platform::UserDefaults(platform::userDefaultsFile()).objectForKey(s("hide_remove_folder")), QVariant(true))
        << "stored as a boolean in the file";

    // Nothing is queued for this call. The answer comes from the stored key, and the request count
    // stays at the one alert shown before.
    EXPECT_EQ(askRemove(), kAlertFirstButtonReturn);
    EXPECT_EQ(recorder->requestCount(), 1) << "not asked again";
}

TEST_F(QVErrorDelegateTest, TickedBoxWithAnotherButtonIsNotTurnedIntoYes)
{
    // "Keep" with the box ticked must not make every later removal happen unasked.
    recorder->enqueueAnswer(kAlertSecondButtonReturn, true);
    EXPECT_EQ(askRemove(), kAlertSecondButtonReturn);
    EXPECT_FALSE(defaults.boolForKey(s("hide_remove_folder")));

    // The rule holds for the third button too: its code is returned, and the tick is not stored.
    // Otherwise a later call would answer with the first button, which this user did not choose.
    recorder->enqueueAnswer(kAlertThirdButtonReturn, true);
    EXPECT_EQ(delegate->askToTheUserWithView(s("remove_folder"), QString(), {}, s("remove_button"),
                                             s("dont_remove_button"), s("later_button"), s("hide_remove_folder"), false),
              kAlertThirdButtonReturn);
    EXPECT_FALSE(defaults.boolForKey(s("hide_remove_folder")));

    recorder->enqueueAnswer(kAlertSecondButtonReturn, false);
    EXPECT_EQ(askRemove(), kAlertSecondButtonReturn) << "the question comes again";
    // Three calls and three alerts, so neither of the ticked answers silenced the question that
    // followed it.
    EXPECT_EQ(recorder->requestCount(), 3);
    // Stricter than reading a boolean: an absent key and a stored false both read as false, and an
    // invalid value shows that nothing was written.
    EXPECT_FALSE(defaults.objectForKey(s("hide_remove_folder")).isValid());
}

TEST_F(QVErrorDelegateTest, SuppressibleNotice)
{
    // The result tells whether the notice was shown, not which button was pressed: true for an
    // alert, false when the key suppresses it.
    auto notice = [&] {
        return delegate->showMessagePanelWithView(s("done_title"), s("done_mess"), {s("Photos")}, s("hide_done"), false);
    };
    recorder->enqueueAnswer(kAlertFirstButtonReturn, false);
    EXPECT_TRUE(notice());
    const AlertRequest alert = lastRequest();
    EXPECT_EQ(alert.title, s("Done with Photos"));
    EXPECT_EQ(alert.informativeText, s("All %@ copies moved."));
    EXPECT_EQ(alert.style, AlertStyle::Informational);
    EXPECT_TRUE(alert.buttons.isEmpty());
    EXPECT_EQ(alert.checkBoxTitle, s("Do not show again"));
    EXPECT_FALSE(defaults.objectForKey(s("hide_done")).isValid());

    // A notice has just its one OK button, so the tick alone decides. The second call stores the
    // key, the third returns false, and two requests are recorded for three calls.
    recorder->enqueueAnswer(kAlertFirstButtonReturn, true);
    EXPECT_TRUE(notice());
    EXPECT_EQ(defaults.objectForKey(s("hide_done")), QVariant(true));
    EXPECT_FALSE(notice()) << "suppressed";
    EXPECT_EQ(recorder->requestCount(), 2);

    // Uses another key, as hide_done is set by now and would suppress the alert. The last argument
    // moves the texts to the Errors table and the style to Warning.
    delegate->showMessagePanelWithView(s("remove_folder"), QString(), {s("X")}, s("hide_other"), true);
    EXPECT_EQ(lastRequest().title, s("Error: remove X?"));
    EXPECT_EQ(lastRequest().style, AlertStyle::Warning);
}

TEST_F(QVErrorDelegateTest, MessagePanelUsesTheDefaultTableAndItsWindow)
{
    QWidget window;
    delegate->showMessagePanel(&window, s("done_title"), s("done_mess"), {s("Music")});
    AlertRequest alert = lastRequest();
    EXPECT_EQ(alert.title, s("Done with Music"));
    EXPECT_EQ(alert.informativeText, s("All %@ copies moved."));
    EXPECT_EQ(alert.style, AlertStyle::Warning);
    EXPECT_EQ(alert.window.data(), &window);

    // Without a window and a message the request carries a null window and an empty text, not the
    // values of the call before.
    delegate->showMessagePanel(nullptr, s("done_title"));
    EXPECT_TRUE(lastRequest().window.isNull());
    EXPECT_EQ(lastRequest().informativeText, QString());

    // The same for a success, without the warning sign.
    delegate->showInformationPanel(&window, s("done_title"), s("done_mess"), {s("Music")});
    EXPECT_EQ(lastRequest().title, s("Done with Music"));
    EXPECT_EQ(lastRequest().informativeText, s("All %@ copies moved."));
    EXPECT_EQ(lastRequest().style, AlertStyle::Informational);
    EXPECT_EQ(lastRequest().window.data(), &window);

    // Takes its texts from the Errors table, unlike the two panels above, and still hands the
    // window on.
    delegate->showErrorForWindow(&window, s("cant_move"), s("cant_move_mess"), {s("a"), s("b")});
    alert = lastRequest();
    EXPECT_EQ(alert.title, s("Error: cannot move a to b"));
    EXPECT_EQ(alert.window.data(), &window);
}

TEST_F(QVErrorDelegateTest, WorkerWaitsAndGetsItsAnswer)
{
    recorder->enqueueAnswer(kAlertThirdButtonReturn, true);
    std::atomic<bool> done{false};
    qint64 answer = 0;
    bool status = false;
    std::thread worker([&] {
        answer = delegate->askToTheUser(s("remove_folder"), QString(), {s("Photos")}, s("remove_button"),
                                        s("dont_remove_button"), s("later_button"), true, &status, false);
        done = true;
    });
    // The main thread has to run its event loop here, because the worker is blocked until the
    // alert has been answered on this thread. Joining first would leave both waiting for each
    // other.
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }));
    worker.join();
    // answer and status are plain variables written by the worker. Reading them is in order only
    // after join, which makes the worker's writes visible here.
    EXPECT_EQ(answer, kAlertThirdButtonReturn);
    EXPECT_TRUE(status);
    EXPECT_TRUE(recorder->allOnMainThread());
}

TEST_F(QVErrorDelegateTest, AlertsOfTwoWorkersRunOneAfterTheOther)
{
    // Alerts behave as modal ones: each runs a nested event loop until answered.
    recorder->setModal(true);
    // The user answers each alert by its title, once both requests have
    // reached the main thread, so a second alert would have had its chance
    // to open on top of the first.
    QTimer user;
    // The timer also fires inside the nested loop of an open alert, so it can play the user while
    // the main thread is held there.
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (recorder->openCount() == 0)
            return;
        // Counts the requests already shown plus the steps still queued. With A open and B not yet
        // arrived the sum is 1 and the alert stays open; once B is queued it is 2 and A is
        // answered. For the second alert the sum is already 2.
        if (recorder->requestCount() + platform::pendingAlertStepCount() < 2)
            return;
        const QString title = recorder->requests().last().title;
        // The answer is chosen by title because either thread may get its alert up first. A
        // mixed-up reply would then show in answerA and answerB.
        recorder->answerOpenAlert(
            AlertAnswer{title == s("Remove A?") ? kAlertSecondButtonReturn : kAlertThirdButtonReturn, false});
    });
    user.start(2);

    std::atomic<int> done{0};
    qint64 answerA = 0, answerB = 0;
    auto ask = [&](const char *name, qint64 *answer) {
        *answer = delegate->askToTheUser(s("remove_folder"), QString(), {s(name)}, s("remove_button"),
                                         s("dont_remove_button"), s("later_button"), false, nullptr, false);
        ++done;
    };
    std::thread a(ask, "A", &answerA);
    std::thread b(ask, "B", &answerB);
    EXPECT_TRUE(testenv::waitFor([&] { return done.load() == 2; }));
    a.join();
    b.join();

    EXPECT_EQ(recorder->maxOpenAtOnce(), 1) << qPrintable(recorder->events().join(s(", ")));
    const QStringList events = recorder->events();
    ASSERT_EQ(events.size(), 4);
    EXPECT_TRUE(events[0].startsWith(s("open ")) && events[1].startsWith(s("close ")));
    // Drops "open " (5 characters) and "close " (6) and compares the rest. Equal titles mean the
    // first alert closed itself before the other one opened, whichever of the two came first.
    EXPECT_EQ(events[0].mid(5), events[1].mid(6)) << "the first alert closes before the second opens";
    EXPECT_EQ(answerA, kAlertSecondButtonReturn) << "each caller gets the answer to its own question";
    EXPECT_EQ(answerB, kAlertThirdButtonReturn);
}

TEST_F(QVErrorDelegateTest, RealMessageBoxFromAWorker)
{
    // Replaces the recorder from SetUp for this test, so what was shown has to be read from the
    // message box and not from lastRequest().
    platform::setCurrentAlertPresenter(std::make_shared<platform::QMessageBoxAlertPresenter>());
    QString shownTitle;
    ModalAlertDriver user([&](QMessageBox *box) {
        shownTitle = box->text();
        ASSERT_NE(box->checkBox(), nullptr);
        // The box has to be ticked before the button is clicked, since the click ends the dialog
        // and its state is taken then.
        box->checkBox()->setChecked(true);
        QAbstractButton *keep = ModalAlertDriver::buttonTitled(box, s("Keep"));
        ASSERT_NE(keep, nullptr);
        keep->click();
    });

    std::atomic<bool> done{false};
    qint64 answer = 0;
    QThread *mainThread = QThread::currentThread();
    std::thread worker([&] {
        // Makes sure the question really comes from another thread; on the main thread the
        // hand-over would not be exercised.
        EXPECT_NE(QThread::currentThread(), mainThread);
        answer = askRemove();
        done = true;
    });
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }));
    worker.join();

    EXPECT_EQ(user.handled(), 1);
    EXPECT_EQ(shownTitle, s("Remove Photos?"));
    EXPECT_EQ(answer, kAlertSecondButtonReturn);
    // The ticked box with "Keep" is not remembered: the question comes again.
    EXPECT_FALSE(defaults.objectForKey(s("hide_remove_folder")).isValid());
}
