// A copy leaves its place only when its bytes equal those of a copy that
// stays: the index keeps a stored hash while size and date are unchanged, so
// a file rewritten with its date put back still sits in its old group.
#include "RemovalTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "platform/PathBytes.h"
#include "removal/QVKeptCopyCheck.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

using namespace removaltest;

namespace {

class ChangedCopyTest : public RemovalTest
{
protected:
    void SetUp() override
    {
        RemovalTest::SetUp();
        compareContent();
    }
    void compareContent()
    {
        source->setCriteria({{criteriakeys::kIsContent, true},
                             {criteriakeys::kContentStruct, QVariantMap{{criteriakeys::kIsCompareContent, true}}}});
    }
    std::shared_ptr<QVRemove> runRecording(const QVRemoveChoices &choices)
    {
        sheet = std::make_shared<RecordingSheet>(request(), choices);
        std::shared_ptr<QVRemove> engine = QVRemove::initWithController(sheet);
        engine->setUndoRecords(records);
        engine->setResultItemsForTesting(all);
        engine->setChangedContentReceiver([this](const QStringList &paths) { learned += paths; });
        engine->doMove();
        return engine;
    }

    // Rewrites the file in place or puts another in its place, same size, and
    // puts its date back when asked.
    static void change(const QString &path, bool replace, bool dateBack)
    {
        const struct stat before = testenv::statOf(path);
        QByteArray data = testenv::contents(path);
        data[0] = data[0] == 'X' ? 'Y' : 'X';
        if (replace) {
            const QString other = path + QStringLiteral(".new");
            QFile file(other);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(data);
            file.close();
            ASSERT_EQ(::rename(platform::bytesOfPath(other).constData(), platform::bytesOfPath(path).constData()), 0);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write(data);
        }
        if (dateBack) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, platform::bytesOfPath(path).constData(), times, 0), 0);
        }
    }

    QStringList learned;
};

TEST_F(ChangedCopyTest, AChangedCopyOrKeptCopyStaysInPlaceWhateverItsDate)
{
    struct Case
    {
        const char *name;
        bool changeKept; // else the marked copy
        bool replace;    // else rewritten in place
        bool dateBack;
        bool trash; // else moved to a folder
    };
    std::vector<Case> cases;
    for (const bool changeKept : {false, true})
        for (const bool replace : {false, true})
            for (const bool dateBack : {true, false})
                for (const bool trash : {true, false})
                    cases.push_back({"", changeKept, replace, dateBack, trash});

    int number = 0;
    for (const Case &row : cases) {
        const QString at = QString::number(++number) + QLatin1Char('/');
        SCOPED_TRACE(testing::Message() << "kept " << row.changeKept << " replace " << row.replace << " dateBack "
                                        << row.dateBack << " trash " << row.trash);
        freshWorld();
        compareContent();
        learned.clear();
        const QByteArray bytes(4096, 'a');
        const QVFoundItemPtr kept = file(at + QStringLiteral("keep/song.mp3"), bytes, 1, false);
        const QVFoundItemPtr marked = file(at + QStringLiteral("old/song.mp3"), bytes, 1, true);
        // A pair nobody touched goes as usual beside it.
        file(at + QStringLiteral("keep/other"), "same", 2, false);
        const QVFoundItemPtr twin = file(at + QStringLiteral("old/other"), "same", 2, true);
        const QString keptPath = kept->urlField().toLocalFile();
        const QString markedPath = marked->urlField().toLocalFile();
        change(row.changeKept ? keptPath : markedPath, row.replace, row.dateBack);
        const QByteArray keptNow = testenv::contents(keptPath);
        const QByteArray markedNow = testenv::contents(markedPath);
        const QString dest = tree.createDir(at + QStringLiteral("dest"));

        const auto engine = runRecording(row.trash ? trash() : moveTo(dest));

        EXPECT_EQ(testenv::contents(keptPath), keptNow);
        EXPECT_EQ(testenv::contents(markedPath), markedNow) << "the unique file stays where it was";
        EXPECT_FALSE(marked->isRemoved());
        EXPECT_EQ(engine->changedSinceSearchCount(), 1u);
        EXPECT_EQ(engine->removedArray(), std::vector<QVFoundItemPtr>{twin});
        EXPECT_EQ(row.trash ? trashed().size() : QDir(dest).entryList(QDir::Files).size(), 1);
        // What a comparison found is told to the index; a copy whose own date
        // moved stays without one, and the index sees the date itself.
        const QStringList expected = row.dateBack || row.changeKept ? QStringList{markedPath, keptPath} : QStringList();
        EXPECT_EQ(learned, expected);
    }
}

TEST_F(ChangedCopyTest, ACopyEqualToAnyKeptCopyGoesAndNoneEqualKeepsIt)
{
    const QByteArray bytes(70000, 'b');
    const QVFoundItemPtr first = file(QStringLiteral("a/x"), bytes, 1, false);
    const QVFoundItemPtr second = file(QStringLiteral("b/x"), bytes, 1, false);
    const QVFoundItemPtr marked = file(QStringLiteral("c/x"), bytes, 1, true);
    change(first->urlField().toLocalFile(), false, true);

    auto engine = runRecording(trash());

    EXPECT_TRUE(marked->isRemoved()) << "the second kept copy still holds its bytes";
    EXPECT_EQ(engine->changedSinceSearchCount(), 0u);
    EXPECT_TRUE(learned.isEmpty());

    freshWorld();
    compareContent();
    const QVFoundItemPtr one = file(QStringLiteral("a/y"), bytes, 1, false);
    const QVFoundItemPtr two = file(QStringLiteral("b/y"), bytes, 1, false);
    const QVFoundItemPtr gone = file(QStringLiteral("c/y"), bytes, 1, true);
    change(one->urlField().toLocalFile(), false, true);
    change(two->urlField().toLocalFile(), true, true);

    engine = runRecording(trash());

    EXPECT_TRUE(testenv::exists(gone->urlField().toLocalFile()));
    EXPECT_EQ(engine->changedSinceSearchCount(), 1u);
    EXPECT_EQ(learned, (QStringList{gone->urlField().toLocalFile(), one->urlField().toLocalFile(),
                                    two->urlField().toLocalFile()}));
}

TEST_F(ChangedCopyTest, AKeptCopyGoneSinceTheChecksKeepsTheCopyButALastCopyTheUserLetGoNeedsNone)
{
    // Setting 0: the last copy of a group goes without a question; nothing stays to compare.
    platform::UserDefaults::standardUserDefaults().setObject(0, QString(kSecurityMovingToTrashKey));
    const QVFoundItemPtr only = file(QStringLiteral("a/z"), "zzz", 1, true);
    const QVFoundItemPtr also = file(QStringLiteral("b/z"), "zzz", 1, true);

    auto engine = runRecording(trash());

    EXPECT_TRUE(only->isRemoved());
    EXPECT_TRUE(also->isRemoved());

    // A kept copy that is a folder now cannot be read as a file.
    freshWorld();
    compareContent();
    const QVFoundItemPtr kept = file(QStringLiteral("k/w"), "www", 1, false);
    const QVFoundItemPtr marked = file(QStringLiteral("m/w"), "www", 1, true);
    const QString keptPath = kept->urlField().toLocalFile();
    ASSERT_TRUE(QFile::remove(keptPath));
    ASSERT_TRUE(QDir().mkpath(keptPath));

    engine = runRecording(trash());

    EXPECT_TRUE(testenv::exists(marked->urlField().toLocalFile()));
    EXPECT_FALSE(marked->isRemoved());
    EXPECT_TRUE(trashed().isEmpty());
}

// A copy whose kept copy is gone is the last of its group, and says so in
// the same words whichever pass finds it.
TEST_F(ChangedCopyTest, ALastCopyWhoseKeptCopyIsGoneIsToldAsSuchInBothPasses)
{
    for (const bool toTrash : {true, false}) {
        SCOPED_TRACE(toTrash ? "trash" : "move");
        freshWorld();
        compareContent();
        const QString at = toTrash ? QStringLiteral("t/") : QStringLiteral("m/");
        const QVFoundItemPtr kept = file(at + QStringLiteral("keep/n"), "nnn", 1, false);
        const QVFoundItemPtr marked = file(at + QStringLiteral("copy/n"), "nnn", 1, true);
        ASSERT_TRUE(QFile::remove(kept->urlField().toLocalFile()));
        const QString dest = tree.createDir(at + QStringLiteral("dest"));

        const auto engine = runRecording(toTrash ? trash() : moveTo(dest));

        EXPECT_EQ(testenv::contents(marked->urlField().toLocalFile()), "nnn");
        EXPECT_EQ(engine->notTrashedSecurityCount(), 1u);
        EXPECT_EQ(engine->changedSinceSearchCount(), 0u);
        EXPECT_EQ(engine->notCheckedCount(), 0u);
        EXPECT_TRUE(trashed().isEmpty());
        EXPECT_TRUE(testenv::namesIn(dest).isEmpty());
    }
}

TEST_F(ChangedCopyTest, GroupsFoundWithoutContentMakeNoClaimAboutBytes)
{
    source->setCriteria(QVariantMap{{criteriakeys::kIsName, true}});
    file(QStringLiteral("a/notes.txt"), "first draft", 1, false);
    const QVFoundItemPtr marked = file(QStringLiteral("b/notes.txt"), "other text!", 1, true);

    const auto engine = runRecording(trash());

    EXPECT_TRUE(marked->isRemoved());
    EXPECT_EQ(engine->changedSinceSearchCount(), 0u);
}

// The comparisons run ahead of the transfer; a file changed after its
// comparison and before its move is compared again.
TEST_F(ChangedCopyTest, ACheckTakenAfterTheFileChangedComparesAgain)
{
    const QString kept = tree.createFile(QStringLiteral("k"), QByteArray(300000, 'k'));
    const QString copy = tree.createFile(QStringLiteral("c"), QByteArray(300000, 'k'));
    const QString other = tree.createFile(QStringLiteral("o"), QByteArray(300000, 'k'));
    std::vector<QVKeptCopyCheck::Task> tasks{{copy, {kept}}, {other, {kept}}, {other, {}}};
    QVKeptCopyCheck check(std::move(tasks), {}, 2);
    change(copy, true, true);

    using Verdict = QVKeptCopyCheck::Verdict;
    EXPECT_EQ(check.take(0, copy).verdict, Verdict::Differs);
    EXPECT_EQ(check.take(1, other).verdict, Verdict::Same);
    EXPECT_FALSE(check.hasKeptCopies(2));
    // A path other than the task's is compared as it is now.
    EXPECT_EQ(check.take(1, copy).verdict, Verdict::Differs);

    // With no thread ahead (a loaded machine), every verdict is made when
    // taken, and a task taken again is compared again rather than waited for.
    QVKeptCopyCheck inline_({{other, {kept}}, {copy, {kept}}}, {}, 0);
    EXPECT_EQ(inline_.take(1, copy).verdict, Verdict::Differs);
    EXPECT_EQ(inline_.take(0, other).verdict, Verdict::Same);
    EXPECT_EQ(inline_.take(1, other).verdict, Verdict::Same);

    EXPECT_EQ(QVKeptCopyCheck::compare(copy, {tree.path(QStringLiteral("missing"))}, {}).verdict,
              Verdict::KeptUnreadable);
    EXPECT_EQ(QVKeptCopyCheck::compare(tree.path(QStringLiteral("missing")), {kept}, {}).verdict,
              Verdict::ItemUnreadable);
    EXPECT_EQ(QVKeptCopyCheck::compare(other, {kept}, [] { return true; }).verdict, Verdict::Stopped);
}

} // namespace
