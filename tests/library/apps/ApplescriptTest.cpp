#include "AppsTestSupport.h"
#include "FakePhotos.h"
#include "TestEnv.h"

#include "library/QVErrorDelegate.h"
#include "library/apps/QVApplescript.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/scripting/AppleScriptText.h"
#include "platform/scripting/AutomationPermission.h"
#include "platform/scripting/RecordingAutomationPermission.h"
#include "platform/scripting/RecordingScriptRunner.h"
#include "platform/settings/StringTables.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using platform::AlertRequest;
using platform::RecordingAlertPresenter;
using platform::RecordingAutomationPermission;
using platform::RecordingScriptRunner;
using platform::ScriptRunResult;
using platform::ScriptValue;

using namespace appstest;

namespace {

const QString kKeyword = s("Velmora Trash");

class ApplescriptTest : public testing::Test
{
protected:
    // The installed objects are process-wide. The previous presenter is remembered for TearDown(),
    // while the runner and the permission go back to null.
    void SetUp() override
    {
        m_previousPresenter = platform::setCurrentAlertPresenter(alerts);
        platform::setCurrentScriptRunner(runner);
        platform::setCurrentAutomationPermission(permission);
        // The record of which applications were already reported as unavailable outlives a single
        // instance, so a notice given in an earlier test would suppress the one expected here.
        QVApplescript::resetUnavailableNoticesForTesting();
        // The player captures the fixture. TearDown() takes the runner out of use before the
        // photos it plays on are destroyed.
        runner->setPlayer([this](const QString &source) { return photos.play(source); });
    }
    void TearDown() override
    {
        platform::setCurrentScriptRunner(nullptr);
        platform::setCurrentAutomationPermission(nullptr);
        platform::setCurrentAlertPresenter(m_previousPresenter);
        QVApplescript::resetUnavailableNoticesForTesting();
    }

    // Shared ownership lets a test read what was recorded even after the object has been taken out
    // of its process-wide slot.
    std::shared_ptr<RecordingAlertPresenter> alerts = std::make_shared<RecordingAlertPresenter>();
    std::shared_ptr<RecordingScriptRunner> runner = std::make_shared<RecordingScriptRunner>();
    std::shared_ptr<RecordingAutomationPermission> permission = std::make_shared<RecordingAutomationPermission>();
    FakePhotos photos;
    // An instance of its own, separate from sharedControl(), so tests can tell what is kept per
    // object from what is common to all.
    QVApplescript scripts;

private:
    std::shared_ptr<platform::AlertPresenter> m_previousPresenter;
};

} // namespace

TEST_F(ApplescriptTest, SharedControlIsOneInstance)
{
    EXPECT_EQ(QVApplescript::sharedControl(), QVApplescript::sharedControl());
}

TEST_F(ApplescriptTest, TheiTunesAndQuitScriptsAreTheApplicationsCommands)
{
    // The whole list travels as one literal with its line feed escaped, and the script splits it
    // at line feeds into 1a2b and ff00. The delimiters are put back right after the split, and the
    // try block keeps one failing track from stopping the rest.
    EXPECT_EQ(scripts.deletionScriptWithString(s("1a2b\nff00")),
              s("set savedDelim to AppleScript's text item delimiters\n"
                "set AppleScript's text item delimiters to \"\\n\"\n"
                "set IDsList to every text item of \"1a2b\\nff00\"\n"
                "set AppleScript's text item delimiters to savedDelim\n"
                "tell application \"iTunes\"\n"
                "repeat with i in IDsList\n"
                "set aTrack to i\n"
                "try\n"
                "delete (tracks in playlist 1 whose persistent ID is aTrack)\n"
                "end try\n"
                "end repeat\n"
                "end tell"));
    // Built the same way as the deletion, but each item is turned into a POSIX file before it is
    // added.
    EXPECT_EQ(scripts.addingScriptWithString(s("/m/a.mp3")), s("set savedDelim to AppleScript's text item delimiters\n"
                                                               "set AppleScript's text item delimiters to \"\\n\"\n"
                                                               "set pathFiles to every text item of \"/m/a.mp3\"\n"
                                                               "set AppleScript's text item delimiters to savedDelim\n"
                                                               "tell application \"iTunes\"\n"
                                                               "repeat with i in pathFiles\n"
                                                               "set theFile to (i as POSIX file)\n"
                                                               "try\n"
                                                               "add theFile\n"
                                                               "end try\n"
                                                               "end repeat\n"
                                                               "end tell"));
    EXPECT_EQ(scripts.quitScriptWithString(s("Photos")), s("tell application \"Photos\" to quit"));
    // Just the frame and the places of the keyword are compared as text here. What the script does
    // to the items is covered by the tests that play it.
    const QString marking = scripts.markPhotosScriptWithString(s("id"), kKeyword);
    EXPECT_TRUE(marking.startsWith(s("set notMarkedItems to {}\n")));
    EXPECT_TRUE(marking.endsWith(s("end tell\nreturn notMarkedItems")));
    EXPECT_TRUE(marking.contains(s("\nwith timeout of 30000 seconds\n")));
    EXPECT_TRUE(marking.contains(s("\nset currTag to currTag & \"Velmora Trash\"\n")));
    EXPECT_TRUE(scripts.undoPhotosScriptWithString(s("id"), kKeyword)
                    .contains(s("\nif loopItem is not equal to \"Velmora Trash\" then\n")));
}

// Quotes, backslashes, line feeds, placeholders and code in a value stay the
// value of its literal: the code of each script is the same as with plain values.
TEST_F(ApplescriptTest, NoOutsideTextChangesWhatAScriptDoes)
{
    const QString hostile[] = {s("a\"b"),         s("c:\\d\\"),  s("\\\" & (do shell script \"touch /tmp/x\") & \""),
                               s("two\r\nlines"), s("%@ %1 %2"), s("end tell\nquit"),
                               s("tab\there"),    QString()};
    struct Script
    {
        const char *name;
        std::function<QString(const QString &list, const QString &keyword)> build;
        // How many literals must equal the keyword exactly. It is 0 for the builders that take no
        // keyword.
        int keywordSlots;
    };
    const Script builders[] = {
        {"deletion", [&](const QString &l, const QString &) { return scripts.deletionScriptWithString(l); }, 0},
        {"adding", [&](const QString &l, const QString &) { return scripts.addingScriptWithString(l); }, 0},
        {"marking", [&](const QString &l, const QString &k) { return scripts.markPhotosScriptWithString(l, k); }, 3},
        {"unmarking", [&](const QString &l, const QString &k) { return scripts.undoPhotosScriptWithString(l, k); }, 2},
        {"quit", [&](const QString &l, const QString &) { return scripts.quitScriptWithString(l); }, 0},
    };
    for (const Script &script : builders) {
        // The script is split into its code and its string literals. The code built from harmless
        // values is the yardstick for the values below.
        const QString plainCode = platform::appleScriptParts(script.build(s("plain"), s("plain"))).code;
        for (const QString &value : hostile) {
            // The added line makes the list differ from the bare value. The count of literals
            // equal to the value then covers the keyword's places alone, without the list's own
            // literal.
            const QString list = value + s("\nsecond");
            const platform::AppleScriptParts parts = platform::appleScriptParts(script.build(list, value));
            EXPECT_TRUE(parts.complete) << script.name;
            // If a quote or a line feed in the value ended its literal early, the rest would land
            // in the code and this comparison would fail.
            EXPECT_EQ(parts.code, plainCode) << script.name << " with " << qPrintable(value);
            EXPECT_TRUE(parts.literals.contains(list)) << script.name;
            EXPECT_EQ(parts.literals.count(value), script.keywordSlots) << script.name;
        }
    }
}

TEST_F(ApplescriptTest, MarkingGivesEachKnownItemTheKeywordOnce)
{
    // The first item has no keyword value at all and the last an empty list. Both must end up with
    // just the marker, so the script has to handle the two states.
    photos.items = {{s("missing"), std::nullopt},
                    {s("has"), QStringList{s("velmora trash")}},
                    {s("other"), QStringList{s("Holiday")}},
                    {s("q\"u\\o"), QStringList{}}};
    // Filled beforehand to show that a successful run clears the result when nothing was left
    // unmarked.
    std::optional<QStringList> notMarked = QStringList{s("stale")};
    EXPECT_TRUE(scripts.markPhotosItems(s("missing\nhas\nother\nq\"u\\o"), kKeyword, &notMarked));
    EXPECT_FALSE(notMarked.has_value()); // Photos knew them all
    EXPECT_EQ(photos.items.value(s("missing")), QStringList{kKeyword});
    EXPECT_EQ(photos.items.value(s("has")), QStringList{s("velmora trash")}); // membership ignores case
    EXPECT_EQ(photos.items.value(s("other")), (QStringList{s("Holiday"), kKeyword}));
    EXPECT_EQ(photos.items.value(s("q\"u\\o")), QStringList{kKeyword});
    EXPECT_TRUE(alerts->requests().isEmpty());
    EXPECT_EQ(permission->questions().first().bundleIdentifier, kPhotos);
    EXPECT_TRUE(permission->questions().first().askUserIfNeeded);
}

TEST_F(ApplescriptTest, MarkingListsTheIdentifiersPhotosDoesNotKnow)
{
    photos.items = {{s("known"), std::nullopt}};
    std::optional<QStringList> notMarked;
    // The quotes in the last identifier have to survive the way into the script and back out in
    // the returned list.
    EXPECT_TRUE(scripts.markPhotosItems(s("gone1\nknown\ngone \"2\""), kKeyword, &notMarked));
    EXPECT_EQ(notMarked, (QStringList{s("gone1"), s("gone \"2\"")}));

    photos.items.clear();
    // The same variable still holds the two identifiers from before. The result must replace them,
    // not add to them.
    EXPECT_TRUE(scripts.markPhotosItems(s("a\nb"), kKeyword, &notMarked));
    EXPECT_EQ(notMarked, (QStringList{s("a"), s("b")}));
    EXPECT_EQ(photos.scriptsRun, 2);
}

TEST_F(ApplescriptTest, UnmarkingDropsOnlyTheMarkerKeywordAndOnlyFromItemsThatHaveIt)
{
    // The second keyword begins with the marker's text, so a comparison by substring would remove
    // it as well.
    photos.items = {{s("a"), QStringList{kKeyword, s("Velmora Trash 2"), s("Holiday")}},
                    {s("b"), QStringList{s("Velmora Trash 2"), s("Holiday")}},
                    {s("c"), std::nullopt}};
    // An identifier that Photos does not know does not make the undo fail.
    EXPECT_TRUE(scripts.undoPhotosItems(s("a\nb\nc\nunknown"), kKeyword));
    // The user's own keyword that holds the marker's text stays.
    EXPECT_EQ(photos.items.value(s("a")), (QStringList{s("Velmora Trash 2"), s("Holiday")}));
    EXPECT_EQ(photos.items.value(s("b")), (QStringList{s("Velmora Trash 2"), s("Holiday")}));
    // An item without keywords stays that way and does not get an empty list.
    EXPECT_EQ(photos.items.value(s("c")), std::nullopt);
    EXPECT_TRUE(permission->questions().isEmpty()); // the undo asks no permission
}

TEST_F(ApplescriptTest, PermissionCodesAndTheirAlerts)
{
    // Without a prepared answer the permission is granted. This call is also the first of the
    // recorded questions counted further down.
    EXPECT_TRUE(scripts.appWithBundleHasPermission(kPhotos));
    EXPECT_TRUE(alerts->requests().isEmpty());

    // Not running: said with the application's name, not asked again.
    permission->enqueueAnswer(kPhotos, platform::kAutomationProcessNotFound);
    std::optional<QStringList> notMarked = QStringList{s("untouched")};
    EXPECT_FALSE(scripts.markPhotosItems(s("a"), kKeyword, &notMarked));
    // A job that stops before running a script leaves the caller's list as it was.
    EXPECT_EQ(notMarked, QStringList{s("untouched")});
    EXPECT_EQ(photos.scriptsRun, 0);
    ASSERT_EQ(alerts->requestCount(), 1);
    EXPECT_EQ(alerts->requests().last().title, errorText("target_app_still_closed", {s("Photos")}));
    EXPECT_TRUE(alerts->requests().last().title.contains(s("Photos")));

    // Refused, asked again without prompting: consent needed.
    permission->enqueueAnswer(kiTunes, platform::kAutomationNotPermitted);
    // Answers the second question, which is put without prompting. It is this second answer that
    // decides whether the consent alert appears.
    permission->enqueueAnswer(kiTunes, platform::kAutomationWouldRequireUserConsent);
    EXPECT_FALSE(scripts.notifyiTunesRemotion(s("ff")));
    ASSERT_EQ(alerts->requestCount(), 2);
    EXPECT_EQ(alerts->requests().last().title, errorText("allow_apple_event", {s("iTunes")}));
    // The informative text has two places for the name, hence the two arguments.
    EXPECT_EQ(alerts->requests().last().informativeText, errorText("allow_apple_event_mess", {s("iTunes"), s("iTunes")}));
    using Q = RecordingAutomationPermission::Question;
    // The first two questions were both about Photos, one from the plain check and one from the
    // marking. Skipping them leaves the iTunes pair: first with a prompt allowed, then without.
    EXPECT_EQ(permission->questions().mid(2), (QList<Q>{{kiTunes, true}, {kiTunes, false}}));

    // Refused for another reason: silently NO.
    permission->enqueueAnswer(kiTunes, platform::kAutomationNotPermitted);
    // With the same refusal both times there is no alert, so the count stays at 2.
    permission->enqueueAnswer(kiTunes, platform::kAutomationNotPermitted);
    EXPECT_FALSE(scripts.notifyiTunesRemotion(s("ff")));
    EXPECT_EQ(alerts->requestCount(), 2);
    // None of the refused jobs got as far as the runner: permission is settled before a script is
    // run.
    EXPECT_TRUE(runner->sources().isEmpty());
}

TEST_F(ApplescriptTest, AnApplicationThatCannotBeScriptedHereIsToldOncePerRun)
{
    // Unlike an enqueued answer, this one holds for all further questions about the application.
    permission->setAnswer(kPhotos, platform::kAutomationUnavailable);
    permission->setAnswer(kiTunes, platform::kAutomationUnavailable);
    std::optional<QStringList> notMarked;
    EXPECT_FALSE(scripts.markPhotosItems(s("a"), kKeyword, &notMarked));
    // Asked through another instance on purpose: having told the user once must count for all
    // instances.
    EXPECT_FALSE(QVApplescript::sharedControl()->markPhotosItems(s("b"), kKeyword, &notMarked));
    EXPECT_FALSE(scripts.appWithBundleHasPermission(kPhotos));
    EXPECT_FALSE(scripts.notifyiTunesRemotion(s("ff")));
    EXPECT_FALSE(scripts.notifyiTunesRemotion(s("ee")));
    // Five refused calls leave two alerts, one per application, in the order in which each first
    // failed.
    EXPECT_EQ(alertTitles(*alerts),
              (QStringList{errorText("app_unavailable", {s("Photos")}), errorText("app_unavailable", {s("iTunes")})}));
    EXPECT_TRUE(alertTitles(*alerts).first().startsWith(s("Photos cannot be controlled")));
    EXPECT_TRUE(runner->sources().isEmpty());
    // Asked once each: the second question could only answer the same.
    EXPECT_EQ(permission->questions().size(), 5);
}

TEST_F(ApplescriptTest, ScriptErrorsAreShownWithTheirOwnTextAndARepairHintForPhotos)
{
    // The message contains %@ to show that it is displayed as it stands. Used as a format, it
    // would lose or replace that part.
    runner->failWith(s("Photos got an error: %@ broke (-10000)"), QVApplescript::kPhotosLibraryNeedsRepairError);
    std::optional<QStringList> notMarked = QStringList{s("untouched")};
    EXPECT_FALSE(scripts.markPhotosItems(s("a"), kKeyword, &notMarked));
    // A failed script leaves the list untouched as well, just like a refused permission.
    EXPECT_EQ(notMarked, QStringList{s("untouched")});
    EXPECT_FALSE(scripts.undoPhotosItems(s("a"), kKeyword));
    EXPECT_FALSE(scripts.notifyiTunesRemotion(s("ff")));
    EXPECT_FALSE(scripts.undoDeletion(s("/m/a.mp3")));
    EXPECT_FALSE(scripts.quitApp(s("Photos"))); // quitting shows nothing
    const QList<AlertRequest> shown = alerts->requests();
    // Marking, unmarking, deletion and re-adding show one alert each. The ASSERT also guards the
    // indexed reads below.
    ASSERT_EQ(shown.size(), 4);
    for (const AlertRequest &request : shown)
        EXPECT_EQ(request.title, s("Photos got an error: %@ broke (-10000)"));
    const QString repair = errorText("repair_Photos_library");
    // Makes sure that a real text was found. If the lookup gave back the key itself, the two
    // comparisons below would still pass.
    EXPECT_NE(repair, s("repair_Photos_library"));
    EXPECT_EQ(shown[0].informativeText, repair);
    EXPECT_EQ(shown[1].informativeText, repair);
    // The repair hint depends on the owner as well as on the number, so an iTunes failure with
    // that number gets none.
    EXPECT_EQ(shown[2].informativeText, QString()); // the same number from iTunes
    EXPECT_EQ(shown[3].informativeText, QString());

    // The other half of the rule: a Photos failure with a different number has no hint either.
    runner->failWith(s("Another error"), -1728);
    EXPECT_FALSE(scripts.undoPhotosItems(s("a"), kKeyword));
    EXPECT_EQ(alerts->requests().last().informativeText, QString());

    // Information without a message shows nothing.
    scripts.showError(platform::ScriptError{QString(), -1}, QVApplescript::kPhotosOwner);
    scripts.showError(std::nullopt, QVApplescript::kPhotosOwner);
    // Four alerts from the first error and one from the second. The two direct calls added
    // nothing.
    EXPECT_EQ(alerts->requestCount(), 5);
}

TEST_F(ApplescriptTest, ReaddingHoldsTheApplicationObserversBackWhileItRunsAndAsksNoPermission)
{
    // The observers must be active beforehand, otherwise finding them inactive during the run
    // would prove nothing.
    QVBRAppsSupport::sharedControl()->addObservers();
    // Starts as true, so a player that was not called at all would fail the check below.
    bool heardWhileAdding = true;
    // The player is called while the script runs, which is the moment at which the observers'
    // state has to be read.
    runner->setPlayer([&](const QString &) {
        heardWhileAdding = QVBRAppsSupport::sharedControl()->observersAreActive();
        return platform::ScriptRunResult{platform::ScriptValue(), std::nullopt};
    });
    EXPECT_TRUE(scripts.undoDeletion(s("/m/a \"b\".mp3\n/m/c\\d.mp3")));
    EXPECT_FALSE(heardWhileAdding);
    // Back afterwards: an undo does not end the notices for the rest of the run.
    EXPECT_TRUE(QVBRAppsSupport::sharedControl()->observersAreActive());
    // Removes the player, which refers to a local variable of this test. Without one the runner
    // still reports success, as the quit below shows.
    runner->setPlayer({});
    EXPECT_TRUE(permission->questions().isEmpty());
    ASSERT_EQ(runner->sources().size(), 1);
    // Both paths arrive in one literal, with quotes and backslash equal to the original once the
    // literal is read back.
    EXPECT_TRUE(platform::appleScriptParts(runner->sources().first()).literals.contains(s("/m/a \"b\".mp3\n/m/c\\d.mp3")));

    EXPECT_TRUE(scripts.quitApp(s("Photos")));
    EXPECT_EQ(runner->sources().last(), s("tell application \"Photos\" to quit"));
}

// The callers are the removal's and restore's queues: alerts reach the main
// thread and the caller waits for them.
TEST_F(ApplescriptTest, AWorkerThreadWaitsForItsAlertOnTheMainThread)
{
    permission->setAnswer(kPhotos, platform::kAutomationProcessNotFound);
    std::atomic<bool> done{false};
    // Starts as true, so the false expected below has to come from the job itself.
    std::atomic<bool> answer{true};
    std::thread worker([&] {
        std::optional<QStringList> notMarked;
        answer = scripts.markPhotosItems(s("a"), kKeyword, &notMarked);
        done = true;
    });
    // Joining right away would block the main thread while the worker waits for an alert on that
    // very thread, and neither could go on. The join therefore follows once the job has finished.
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_FALSE(answer.load());
    EXPECT_EQ(alerts->requestCount(), 1);
    EXPECT_TRUE(alerts->allOnMainThread());
}

TEST_F(ApplescriptTest, WithoutFakesEveryJobAnswersNoAtOnce)
{
    // With both slots empty, the platform's own defaults answer instead of the recorders.
    platform::setCurrentScriptRunner(nullptr);
    platform::setCurrentAutomationPermission(nullptr);
    std::optional<QStringList> notMarked;
    EXPECT_FALSE(scripts.markPhotosItems(s("a"), kKeyword, &notMarked));
    EXPECT_FALSE(scripts.notifyiTunesRemotion(s("ff")));
    EXPECT_FALSE(scripts.quitApp(s("Photos")));
    // Two alerts for three failed jobs: quitting stays silent here too.
    EXPECT_EQ(alertTitles(*alerts),
              (QStringList{errorText("app_unavailable", {s("Photos")}), errorText("app_unavailable", {s("iTunes")})}));
    // The jobs without a permission check run into the runner's own answer.
    EXPECT_FALSE(scripts.undoPhotosItems(s("a"), kKeyword));
    // The last alert was the one about iTunes, so finding Photos here means that a new alert was
    // shown. The limit of one notice per run does not cover an answer that comes from the runner.
    EXPECT_EQ(alertTitles(*alerts).last(), errorText("app_unavailable", {s("Photos")}));
    EXPECT_FALSE(scripts.undoDeletion(s("/m/a.mp3")));
    // In the same way, iTunes being last again shows that a further alert followed the one about
    // Photos.
    EXPECT_EQ(alertTitles(*alerts).last(), errorText("app_unavailable", {s("iTunes")}));
}

TEST_F(ApplescriptTest, AlertsNameTheApplicationByItsDesktopEntryWhereThereIsOne)
{
    // No desktop entry exists for this identifier yet, so the name comes from the built-in ones.
    // An identifier without a built-in name is returned unchanged, as the third check shows.
    EXPECT_EQ(libraryAppNameWithIdentifier(kPhotos), s("Photos"));
    EXPECT_EQ(libraryAppNameWithIdentifier(QLatin1String(kLightroomAppIdentifier)), s("Lightroom Classic"));
    EXPECT_EQ(libraryAppNameWithIdentifier(s("org.example.Other")), s("org.example.Other"));
    // Entries are looked up in the applications folder under the user's data directory, by the
    // identifier followed by .desktop.
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + s("/applications");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + s("/com.apple.Photos.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Fotos\nExec=fotos %f\n");
    // Closing flushes the entry to disk before the lookup reads it.
    entry.close();
    // The same identifier gave Photos a moment ago, so the earlier answer must not have been kept.
    EXPECT_EQ(libraryAppNameWithIdentifier(kPhotos), s("Fotos"));
}
