#include "library/apps/RecordingScriptBridge.h"
#include "library/apps/ScriptBridge.h"
#include "library/apps/UnavailableScriptBridge.h"
#include "platform/settings/StringTables.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One request with texts and booleans, used for both bridges. The fake has to record it unchanged,
// so the recorded map is compared with this one as a whole.
const QVariantMap kReopenPhotos{{QLatin1String(kManageAppPathKey), QStringLiteral("/p/Photos Library.photoslibrary")},
                                {QLatin1String(kManageAppNameKey), QStringLiteral("Photos")},
                                {QLatin1String(kManageAppIdentifierKey), QStringLiteral("com.apple.Photos")},
                                {QLatin1String(kManageAppCloseFirstKey), true},
                                {QLatin1String(kManageAppCloseAgainKey), false},
                                {QLatin1String(kManageAppOpenItKey), true}};

} // namespace

TEST(ScriptBridgeTest, TheStandInOfThisSystemAnswersNotAvailable)
{
    const std::shared_ptr<ScriptBridge> bridge = currentScriptBridge();
    ASSERT_NE(dynamic_cast<UnavailableScriptBridge *>(bridge.get()), nullptr);
    EXPECT_FALSE(bridge->isAvailable());
    EXPECT_FALSE(bridge->notifyiTunesRemotion(QStringLiteral("1a2b\n3c4d")));
    EXPECT_FALSE(bridge->undoDeletion(QStringLiteral("/music/a.mp3")));
    // Starts with an entry so that a refused call can be seen to leave the list alone. An empty
    // list afterwards would look like "all were marked".
    QStringList notMarked{QStringLiteral("untouched")};
    EXPECT_FALSE(bridge->markPhotosItems(QStringLiteral("id1\nid2"), QStringLiteral("Velmora Trash"), &notMarked));
    EXPECT_EQ(notMarked, QStringList{QStringLiteral("untouched")});
    // The list is optional: a null pointer is accepted by the refusing bridge.
    EXPECT_FALSE(bridge->markPhotosItems(QStringLiteral("id1"), QStringLiteral("k"), nullptr));
    EXPECT_FALSE(bridge->undoPhotosItems(QStringLiteral("id1"), QStringLiteral("Velmora Trash")));
    bridge->removeObservers();
    bridge->manageAppWithDict(kReopenPhotos); // returns: nothing waits for an application
}

TEST(ScriptBridgeTest, AnInstalledBridgeServesUntilReplacedAndNullRestoresTheStandIn)
{
    auto fake = std::make_shared<RecordingScriptBridge>();
    const std::shared_ptr<ScriptBridge> standIn = setCurrentScriptBridge(fake);
    EXPECT_FALSE(standIn->isAvailable());
    EXPECT_EQ(currentScriptBridge(), fake);
    EXPECT_EQ(setCurrentScriptBridge(nullptr), fake);
    EXPECT_FALSE(currentScriptBridge()->isAvailable());
    EXPECT_NE(currentScriptBridge(), fake);
}

TEST(ScriptBridgeTest, TheFakeRecordsTextsAndKeywordsAsHandedIn)
{
    RecordingScriptBridge fake;
    // Quotes, a backslash and blanks inside identifiers, with line breaks between them. The fake
    // has to keep the text as handed in, without escaping or splitting it.
    const QString identifiers = QStringLiteral("A\"1\\x\nB/2\nC 3");
    const QString keyword = QStringLiteral("Velmora \"Trash\"");
    // On success the list is replaced, so the stale entry must be gone although there is nothing
    // to report.
    QStringList notMarked{QStringLiteral("stale")};
    EXPECT_TRUE(fake.markPhotosItems(identifiers, keyword, &notMarked));
    EXPECT_TRUE(notMarked.isEmpty()); // Photos knew them all
    EXPECT_TRUE(fake.undoPhotosItems(QStringLiteral("A\"1\\x"), keyword));
    EXPECT_TRUE(fake.notifyiTunesRemotion(QStringLiteral("ffee01")));
    EXPECT_TRUE(fake.undoDeletion(QStringLiteral("/m/a \"b\".mp3\n/m/c.mp3")));
    fake.removeObservers();
    fake.manageAppWithDict(kReopenPhotos);

    // The names come back in call order, across the different operations, so a test can check a
    // sequence as well as single calls.
    EXPECT_EQ(fake.operations(), (QStringList{QStringLiteral("markPhotosItems"), QStringLiteral("undoPhotosItems"),
                                              QStringLiteral("notifyiTunesRemotion"), QStringLiteral("undoDeletion"),
                                              QStringLiteral("removeObservers"), QStringLiteral("manageAppWithDict")}));
    const QList<RecordingScriptBridge::Call> marks = fake.calls(QStringLiteral("markPhotosItems"));
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].text, identifiers);
    EXPECT_EQ(marks[0].keyword, keyword);
    EXPECT_EQ(fake.calls(QStringLiteral("undoDeletion"))[0].text, QStringLiteral("/m/a \"b\".mp3\n/m/c.mp3"));
    EXPECT_EQ(fake.calls(QStringLiteral("manageAppWithDict"))[0].request, kReopenPhotos);
}

TEST(ScriptBridgeTest, TheFakeScriptsTheNotFoundListAndTheScriptsAnswer)
{
    struct Case
    {
        const char *label;
        bool available;
        bool scriptsRun;
        QStringList notFound;
        bool answer;
        QStringList notMarked; // after the call, starting from {"before"}
    };
    const QString handed = QStringLiteral("id1\nid2\nid3\nid4");
    // The reported list follows the order of the identifiers handed in, not that of setNotFound:
    // {id4, id2} comes back as {id2, id4}, and id9, which was not handed in, is left out. When the
    // call is refused, "before" stays.
    const Case cases[] = {
        {"all known", true, true, {}, true, {}},
        {"some unknown, in the order handed",
         true,
         true,
         {QStringLiteral("id4"), QStringLiteral("id2")},
         true,
         {QStringLiteral("id2"), QStringLiteral("id4")}},
        {"unknown ones not handed are not reported", true, true, {QStringLiteral("id9")}, true, {}},
        {"none known", true, true, handed.split(QLatin1Char('\n')), true, handed.split(QLatin1Char('\n'))},
        {"script refused", true, false, {QStringLiteral("id1")}, false, {QStringLiteral("before")}},
        {"unavailable", false, true, {QStringLiteral("id1")}, false, {QStringLiteral("before")}},
    };
    for (const Case &c : cases) {
        RecordingScriptBridge fake;
        fake.setAvailable(c.available);
        fake.setScriptsRun(c.scriptsRun);
        fake.setNotFound(c.notFound);
        QStringList notMarked{QStringLiteral("before")};
        EXPECT_EQ(fake.markPhotosItems(handed, QStringLiteral("k"), &notMarked), c.answer) << c.label;
        EXPECT_EQ(notMarked, c.notMarked) << c.label;
        EXPECT_EQ(fake.isAvailable(), c.available) << c.label;
        EXPECT_EQ(fake.undoPhotosItems(handed, QStringLiteral("k")), c.answer) << c.label;
        // Two calls per case, the mark and the undo. Both are recorded before or despite a
        // refusal, so a count of calls says nothing about success.
        EXPECT_EQ(fake.calls().size(), 2) << c.label; // recorded also when refused
    }
}

TEST(ScriptBridgeTest, TheFakeRecordsCallsFromSeveralThreads)
{
    RecordingScriptBridge fake;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // fake is shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&fake, t] {
            for (int i = 0; i < 100; ++i)
                fake.notifyiTunesRemotion(QString::number(t * 1000 + i, 16));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // 4 threads with 100 calls each. A lost entry from two simultaneous appends would make the
    // count smaller.
    EXPECT_EQ(fake.calls(QStringLiteral("notifyiTunesRemotion")).size(), 400);
}

TEST(ScriptBridgeTest, TheUnavailableTextNamesTheApplication)
{
    // The text is read from the Errors table with its placeholder still in it; the application's
    // name is filled in afterwards.
    const QString text =
        platform::localizedString(QLatin1String(kAppUnavailableKey), QLatin1String(platform::kErrorsTable));
    EXPECT_EQ(platform::fillPlaceholders(text, {QStringLiteral("Photos")}),
              QStringLiteral("Photos cannot be controlled on this system"));
}
