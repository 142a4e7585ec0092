/*
 * Exercises the duplicate search of a source on real index tables and files. A test fills index
 * and folder, runs a pass directly with doSearch or asks the driver for one on its own thread, and
 * compares the posts, the returned summary, the index rows and the count of running searches. The
 * groups travel inside the posted list, so a recorder or observer has to be in place before the
 * pass starts. What a disk cannot be made to do on demand, such as read errors, another folder at
 * the same path or a stop in the middle of a walk, comes from a replaced file status function.
 * Towards the end the real indexer fills the table, and passes are limited to the sizes that
 * changed.
 */
#include "SearchTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "sources/search/QVSearchRows.h"

#include <QEventLoop>
#include <atomic>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>
#include <random>
#include <thread>

using namespace searchtest;
using sourcetest::NotificationRecorder;
using namespace searchkeys;

namespace {

// Repeats the seed once more than fits and cuts the rest: "alpha" at 1000 bytes is repeated 201
// times, 1005 bytes, then cut to 1000. The seed must not be empty, as its length is the divisor.
// Two seeds at the default size give files of equal size, so that nothing but the hash tells them
// apart.
QByteArray content(const char *seed, int size = 300)
{
    QByteArray data = QByteArray(seed).repeated(size / int(qstrlen(seed)) + 1);
    data.truncate(size);
    return data;
}

// Gives the error number itself instead of -1, the form the driver's replaceable file status
// function uses: 0 for success, otherwise an errno value.
int statPath(const char *path, struct stat *status)
{
    return ::stat(path, status) == 0 ? 0 : errno;
}

} // namespace

// ---- A whole pass -----------------------------------------------------------------

TEST_F(SearchTest, FindsExactlyTheSetsOfIdenticalFiles)
{
    // The changed byte is the last of the 1000, so size and the first 999 bytes agree and a
    // comparison of sizes or beginnings would wrongly group near.jpg with a.jpg.
    const QByteArray a = content("alpha", 1000);
    QByteArray near = a;
    near[999] = 'X'; // same size, other content
    // a.jpg and b.txt carry the same stored group 7 although their contents differ. The pass has
    // to build its groups from size and hash, not from what an earlier pass left in the index.
    addFile(QStringLiteral("a.jpg"), a, {{qvvdb::kDuplicateGroupID, 7}});
    addFile(QStringLiteral("copies/a.jpg"), a);
    addFile(QStringLiteral("near.jpg"), near);
    addFile(QStringLiteral("b.txt"), content("beta"), {{qvvdb::kDuplicateGroupID, 7}});
    addFile(QStringLiteral("empty1"), QByteArray());
    addFile(QStringLiteral("b2.txt"), content("beta"));
    addFile(QStringLiteral("empty2"), QByteArray());
    addFile(QStringLiteral("copies/deeper/a copy.jpg"), a);
    addFile(QStringLiteral("single.bin"), content("gamma"));
    // Two files the index could not read: an empty hash, equal sizes.
    addFile(QStringLiteral("locked1"), content("delta"), {{qvvdb::kHash, QStringLiteral("")}});
    addFile(QStringLiteral("locked2"), content("epsilon"), {{qvvdb::kHash, QStringLiteral("")}});
    // addRow writes the index and no file. The row has the content of a.jpg and would become a
    // fourth member of that group if the pass did not look at the disk.
    addRow(QStringLiteral("/gone.jpg"), a);
    execute(QStringLiteral("UPDATE QVVinfo SET duplicate_count_to_show=5, duplicate_size_to_show=99"));

    NotificationRecorder posts(kResultNames);
    qint64 groupedRowsAtHandOff = -1;
    QString infoCountAtHandOff;
    // The observer reads the index while the result is being handed over. Read after the pass, the
    // same queries could not tell what a result controller finds at that moment.
    platform::NotificationCenter::defaultCenter().addObserver(
        kSearchDidComplete, source,
        [&](const platform::Notification &) {
            groupedRowsAtHandOff =
                scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE duplicate_group_id<>0")).toLongLong();
            infoCountAtHandOff = scalar(QStringLiteral("SELECT duplicate_count_to_show FROM QVVinfo")).toString();
        },
        this);

    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);
    platform::NotificationCenter::defaultCenter().removeObserver(this);

    const std::map<quint64, QStringList> groups = handedGroups(posts);
    // Numbers in the row order at which each group gained its second member;
    // inside a group the first row, then the later ones in reverse row order.
    const std::map<quint64, QStringList> expected{
        {1, {QStringLiteral("a.jpg"), QStringLiteral("copies/deeper/a copy.jpg"), QStringLiteral("copies/a.jpg")}},
        {2, {QStringLiteral("b.txt"), QStringLiteral("b2.txt")}},
        {3, {QStringLiteral("empty1"), QStringLiteral("empty2")}}};
    // Traced by rows: copies/a.jpg is row 2 and opens group 1, b2.txt is row 6 and opens group 2,
    // empty2 is row 7 and opens group 3, although empty1 stands before b2.txt. In group 1 the row
    // 8 copy comes before the row 2 copy because later members are listed backwards.
    EXPECT_EQ(groups, expected);

    const sourcetest::Posted complete = posts.posts(kSearchDidComplete).at(0);
    EXPECT_TRUE(complete.onMainThread);
    EXPECT_EQ(complete.object, platform::NotificationObject(source.get()));
    // The count is of files, not of groups: three copies of a.jpg, two of b.txt and two empty
    // files.
    EXPECT_EQ(complete.userInfo.value(kItemsFoundCount).toULongLong(), 7u);
    EXPECT_EQ(complete.userInfo.value(kResultSearchWasStoppedByUser), QVariant(false));
    // The two rows are a.jpg and b.txt with their old group 7; the seven files just found are not
    // yet marked in the index.
    EXPECT_EQ(groupedRowsAtHandOff, 2) << "the stored groups stay until the result's write-back replaces them";
    EXPECT_EQ(infoCountAtHandOff, QStringLiteral("5"));
    EXPECT_EQ(posts.count(kFreeDupesMemory), 0);
    EXPECT_EQ(posts.count(kSearchDidEnd), 1);

    // Eleven files and the one row without a file. Rows that end in no group, such as the
    // unreadable ones with an empty hash, are counted too.
    EXPECT_EQ(summary.rows, 12u);
    EXPECT_EQ(summary.gone, 1u);
    EXPECT_EQ(gone->paths(), QStringList{folder + QStringLiteral("/gone.jpg")});
    ASSERT_EQ(gone->calls().size(), 1u);
    EXPECT_EQ(gone->calls().at(0).source, source.get());
    EXPECT_FALSE(gone->calls().at(0).needsNewSearch);
    EXPECT_EQ(gone->calls().at(0).changes.at(0).toMap().value(kIsDir), QVariant(false));

    EXPECT_TRUE(source->dupesShowed());
    EXPECT_FALSE(source->isSearching());
    EXPECT_EQ(runningSearchesCount(), 0);
    EXPECT_TRUE(driver()->isWaitingForList());
}

// A pass counts as one running search from its start to its end, whatever it
// finds: with another source's search under way, the quit guard still sees
// that one once the pass has ended.
TEST_F(SearchTest, APassRaisesAndLowersTheSearchCountOnce)
{
    addFile(QStringLiteral("a"), content("same"));
    addFile(QStringLiteral("b"), content("same"));
    addFile(QStringLiteral("c"), content("other"));
    // The round with groups has to come first, since the second one deletes a file that the first
    // one needs.
    for (const bool withGroups : {true, false}) {
        SCOPED_TRACE(withGroups ? "groups" : "no groups");
        if (!withGroups) {
            ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/b"))); // gone: no group is left
        }
        resetRunningCounts();
        SetIsSearching(true);   // another source's search
        // Stays -1 in the round without groups: there kSearchDidComplete is not posted and the
        // observer never runs.
        qint64 duringPass = -1; // seen by the hand-off of the groups, inside the pass
        platform::NotificationCenter::defaultCenter().addObserver(
            kSearchDidComplete, source, [&](const platform::Notification &) { duringPass = runningSearchesCount(); },
            this);

        const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);
        // A pass without groups passes its ending to the search queue. The queue is drained so
        // that the count is read after that work as well.
        searchOperationQueue().waitUntilAllOperationsAreFinished();
        platform::NotificationCenter::defaultCenter().removeObserver(this);

        EXPECT_TRUE(summary.handedOn);
        // Two inside the pass, the other source's search and this one; after the pass the count is
        // back at one, not at zero.
        EXPECT_EQ(duringPass, withGroups ? 2 : -1);
        EXPECT_EQ(runningSearchesCount(), 1);
    }
    resetRunningCounts();
}

TEST_F(SearchTest, NoGroupsPostsFreeDupesMemoryAndRefreshesTheBadge)
{
    addFile(QStringLiteral("one"), content("one"));
    addFile(QStringLiteral("two"), content("two"));
    // Counters left by an earlier result. They start above zero so that the zeros expected below
    // can only come from this pass.
    source->setDupesCount(4);
    source->setDupeSize(4000);
    NotificationRecorder posts(kResultNames);
    int badgeAtPost = -1;
    platform::NotificationCenter::defaultCenter().addObserver(
        kFreeDupesMemory, source, [&](const platform::Notification &) { badgeAtPost = badge->count; }, this);

    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);

    EXPECT_TRUE(summary.handedOn);
    // The post and the badge come from another thread after doSearch has returned. As the badge is
    // refreshed after the post, waiting for the badge also makes sure that the post is there and
    // that badgeAtPost is set.
    EXPECT_TRUE(testenv::waitFor([&] { return badge->count == 1; }));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(posts.count(kFreeDupesMemory), 1);
    EXPECT_EQ(posts.posts(kFreeDupesMemory).at(0).object, platform::NotificationObject(source.get()));
    EXPECT_FALSE(posts.posts(kFreeDupesMemory).at(0).onMainThread) << "posted from the search queue";
    EXPECT_EQ(badgeAtPost, 0) << "the badge follows the post";
    EXPECT_EQ(posts.count(kSearchDidComplete), 0);
    EXPECT_EQ(source->dupesCount(), 0u);
    EXPECT_EQ(source->dupeSize(), 0u);
    EXPECT_TRUE(source->dupesShowed());
    // Without groups there is nothing to list, and a driver left waiting would wait for a listing
    // that nobody makes.
    EXPECT_FALSE(driver()->isWaitingForList()) << "no list to wait for";
}

// A source without files (an empty folder, or the last file gone) ends its
// search as one without duplicates: the shown result and counters go. Only an
// index that cannot be read hands on nothing.
TEST_F(SearchTest, AnEmptyTableEndsLikeOneWithoutDuplicatesAndAnUnreadableOneHandsOnNothing)
{
    struct Case
    {
        const char *what;
        const char *sql;
        bool handedOn;
    };
    const Case cases[] = {
        {"empty table", nullptr, true},
        {"no files table", "DROP TABLE QVVfiles", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own index, named after the case, over the same folder, so the dropped
        // table of one cannot reach the other.
        const Record record = makeSource(folder, QString::fromLatin1(c.what) + QStringLiteral(".vdb"));
        // The stored counters are set before the case's statement runs. They live in QVVinfo,
        // which outlasts the drop of QVVfiles and can still be read at the end.
        execute(QStringLiteral("UPDATE QVVinfo SET duplicate_count_to_show=3, duplicate_size_to_show=30"), record);
        if (c.sql)
            execute(QString::fromLatin1(c.sql), record);
        record->setDupesCount(3);
        record->setDupeSize(30);
        const int badgeBefore = badge->count;
        NotificationRecorder posts(kResultNames);

        const QVSearchCntrl::PassSummary summary = record->searcher()->doSearch(record);

        EXPECT_TRUE(summary.started);
        EXPECT_FALSE(summary.stopped);
        EXPECT_EQ(summary.handedOn, c.handedOn);
        EXPECT_EQ(summary.rows, 0u);
        // For the unreadable index the condition holds at once and proves little. Draining the
        // queue after it gives a late post or badge the time to show up before the counts are
        // checked.
        EXPECT_TRUE(testenv::waitFor([&] { return badge->count == badgeBefore + (c.handedOn ? 1 : 0); }));
        searchOperationQueue().waitUntilAllOperationsAreFinished();
        EXPECT_EQ(posts.count(kSearchDidComplete), 0);
        EXPECT_EQ(posts.count(kFreeDupesMemory), c.handedOn ? 1 : 0);
        EXPECT_EQ(posts.count(kSearchDidEnd), 1);
        // An unreadable index says nothing about duplicates, so the result already shown and its
        // counters 3 and 30 stay. An empty table does say that there are none, and all of them go
        // to zero.
        EXPECT_EQ(record->dupesShowed(), c.handedOn);
        EXPECT_EQ(record->dupesCount(), c.handedOn ? 0u : 3u);
        EXPECT_EQ(record->dupeSize(), c.handedOn ? 0u : 30u);
        storetest::RawDb raw(record->databasePath());
        EXPECT_EQ(raw.scalar(QStringLiteral("SELECT duplicate_count_to_show FROM QVVinfo")).toLongLong(),
                  c.handedOn ? 0 : 3);
        EXPECT_FALSE(record->searcher()->isWaitingForList());
        EXPECT_EQ(runningSearchesCount(), 0);
    }
}

// ---- Filters ----------------------------------------------------------------------

// Each case file has a partner of the same content that always takes part: the
// two form a group exactly when the case file passes the filters.
TEST_F(SearchTest, FiltersLeaveOutGoneExcludedChangedAndUntrustedFiles)
{
    QVariantMap criteria = QVCriteria::sharedControl()->defaultCriteria();
    criteria.insert(criteriakeys::kIsSameSearch, true);
    criteria.insert(criteriakeys::kIsExtension, true);
    criteria.insert(criteriakeys::kExtensionStruct,
                    QVariantMap{{criteriakeys::kArray, QVariantList{QStringLiteral("jpg")}},
                                {criteriakeys::kWhichItem, qint64(1)}});
    // The first and the last location are the same, to show that a repeated entry is kept once.
    // The middle one can match /t/y.png only after the ~ has been replaced by the home folder and
    // its closing slash has been accepted.
    source->setCriteria(criteria);
    source->setExcludedByLocation(
        {folder + QStringLiteral("/a/b"), QStringLiteral("~/Pictures/t/"), folder + QStringLiteral("/a/b")});
    QDir().mkpath(folder + QStringLiteral("/partners"));
    // The folder for the file beside the source: /../outside/o.png leads from the source folder to
    // this place, so that the file exists and its path alone can be the reason to refuse it.
    QDir().mkpath(testenv::home() + QStringLiteral("/outside"));

    enum Setup { File, RowOnly, Directory, LongerOnDisk, OutsideFile, LinkToPartner };
    struct Case
    {
        const char *what;
        QString partialPath;
        Setup setup;
        bool grouped;
        bool gone;
    };
    // The expected outcome is one of six: grouped, gone, excluded by extension, excluded by
    // folder, changed or rejected. The counts checked at the end have to add up with these rows,
    // so a new case changes one of them as well.
    const Case cases[] = {
        {"plain file", QStringLiteral("/plain.png"), File, true, false},
        {"gone file", QStringLiteral("/missing.png"), RowOnly, false, true},
        {"gone below a file (ENOTDIR)", QStringLiteral("/plain.png/inner"), RowOnly, false, true},
        {"excluded extension", QStringLiteral("/photo.jpg"), File, false, false},
        {"extension in another case", QStringLiteral("/photo2.JPG"), File, false, false},
        {"below an excluded folder", QStringLiteral("/a/b/x.png"), File, false, false},
        {"deeper below an excluded folder", QStringLiteral("/a/b/c/x.png"), File, false, false},
        {"sibling starting with the folder's name", QStringLiteral("/a/bc/x.png"), File, true, false},
        {"sibling with a blank", QStringLiteral("/a/b 2/x.png"), File, true, false},
        {"below a folder excluded with ~", QStringLiteral("/t/y.png"), File, false, false},
        {"now a directory", QStringLiteral("/was-a-file"), Directory, false, false},
        {"changed size since indexed", QStringLiteral("/grown.png"), LongerOnDisk, false, false},
        {"now a link to its copy", QStringLiteral("/linked.png"), LinkToPartner, false, false},
        {"'..' leaving the source", QStringLiteral("/../outside/o.png"), OutsideFile, false, false},
        {"no leading slash", QStringLiteral("nolead.png"), File, false, false},
        {"'.' component", QStringLiteral("/./dot.png"), File, false, false},
        {"empty component", QStringLiteral("//double.png"), File, false, false},
        {"NUL inside", QStringLiteral("/nul.png") + QChar(0) + QStringLiteral("x"), File, false, false},
    };
    int number = 0;
    for (const Case &c : cases) {
        // The size grows by one with each case and the seed is the case's text, so no two cases
        // can share a group. The first pair has 201 bytes, the second 202.
        const QByteArray data = content(c.what, 200 + ++number);
        addFile(QStringLiteral("partners/%1").arg(number), data);
        // The part before the NUL, which is all that a C call would see of the path. The file
        // nul.png is made on disk, so an unchecked path would find a real file of the right size.
        const QString onDisk = c.partialPath.section(QChar(0), 0, 0);
        switch (c.setup) {
        case File:
            // The path without a leading slash goes in unchanged, the others lose theirs, since
            // createFile takes names relative to the source folder.
            createFile(onDisk.startsWith(QLatin1Char('/')) ? onDisk.mid(1) : onDisk, data);
            break;
        case Directory:
            QDir().mkpath(folder + onDisk);
            break;
        case LongerOnDisk:
            // The row below records the shorter data. For the twelfth case the index says 212
            // bytes and the disk has 216, and so the stored hash no longer describes the file.
            createFile(onDisk.mid(1), data + "more");
            break;
        case OutsideFile:
            createFile(onDisk.mid(1), data);
            break;
        case LinkToPartner:
            // The link's target is relative to the folder that holds the link, which is the source
            // folder itself. Following the link would find the partner and report a file as a copy
            // of itself.
            ASSERT_TRUE(QFile::link(QStringLiteral("partners/%1").arg(number), folder + onDisk));
            break;
        case RowOnly:
            break;
        }
        addRow(c.partialPath, data);
    }

    NotificationRecorder posts(kResultNames);
    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);

    QSet<QString> grouped;
    for (const auto &[id, files] : handedGroups(posts)) {
        for (const QString &file : files)
            grouped.insert(file);
    }
    const QStringList gonePaths = gone->paths();
    // The second walk counts in the same order as the first, which is how a case finds the partner
    // file made for it.
    number = 0;
    for (const Case &c : cases) {
        ++number;
        const QString partner = QStringLiteral("partners/%1").arg(number);
        EXPECT_EQ(grouped.contains(partner), c.grouped) << c.what;
        EXPECT_EQ(gonePaths.contains(folder + c.partialPath), c.gone) << c.what;
    }
    // Each refused row is counted under one reason: .jpg and .JPG; three below excluded folders; a
    // directory, a grown file and a link as changed; five malformed paths as rejected. The total
    // of two gone files makes sure that no partner and no refused path was reported as missing.
    EXPECT_EQ(gonePaths.size(), 2);
    EXPECT_EQ(summary.excludedByExtension, 2u);
    EXPECT_EQ(summary.excludedByFolder, 3u);
    EXPECT_EQ(summary.changed, 3u);
    EXPECT_EQ(summary.rejected, 5u);
    EXPECT_EQ(driver()->excludedCount(), 2u) << "the repeated entry is listed once";
}

TEST_F(SearchTest, ExcludedExtensionsMatchWithoutRegardToCase)
{
    QVariantMap criteria = QVCriteria::sharedControl()->defaultCriteria();
    criteria.insert(criteriakeys::kIsSameSearch, true);
    criteria.insert(criteriakeys::kIsExtension, true);
    // The criteria hold upper and lower case and a letter outside ASCII, so that folding only a to
    // z would let the file d slip through.
    criteria.insert(criteriakeys::kExtensionStruct,
                    QVariantMap{{criteriakeys::kArray, QVariantList{QStringLiteral("TXT"), QStringLiteral("jpeg"),
                                                                    QStringLiteral("\u00c9T\u00c9")}},
                                {criteriakeys::kWhichItem, qint64(1)}});
    source->setCriteria(criteria);
    // The extension is compared whole: txtx and tx are other extensions, and the file named txt
    // has none at all because there is no dot in its name.
    const struct
    {
        const char *name;
        bool grouped;
    } cases[] = {
        {"a.txt", false}, {"b.Txt", false}, {"c.JPEG", false}, {"d.\xc3\xa9t\xc3\xa9", false},
        {"e.png", true},  {"f.txtx", true}, {"txt", true},     {"g.tx", true},
    };
    int number = 0;
    for (const auto &c : cases) {
        const QByteArray data = content(c.name, 100 + ++number);
        addFile(QString::fromUtf8(c.name), data);
        // The copy has no extension and so is never filtered itself. If a case file ends
        // ungrouped, the filter must have taken out the case file.
        addFile(QStringLiteral("copy%1").arg(number), data);
    }
    NotificationRecorder posts(kResultNames);
    driver()->doSearch(source);
    QSet<QString> grouped;
    for (const auto &[id, files] : handedGroups(posts))
        for (const QString &file : files)
            grouped.insert(file);
    for (const auto &c : cases)
        EXPECT_EQ(grouped.contains(QString::fromUtf8(c.name)), c.grouped) << c.name;
}

TEST_F(SearchTest, FilesBelowTheMinimumSizeAreLeftOutByTheirIndexedSize)
{
    // The scale picks the unit: 0 for bytes, 1 for kB, 2 for MB, 3 for GB, and an unknown 9 falls
    // back to bytes. With 2 kB the 1500 byte pair goes and the 2500 byte pair stays. The largest
    // 64-bit number of GB does not fit; wrapped around it could become a small or negative minimum
    // that lets files through, so it has to stop at the top.
    const struct
    {
        const char *what;
        QVariant skipSize;
        qint64 scale;
        bool isSkipSize;
        QStringList grouped; // of small (1500 B), mid (2500 B), big (3 MB) pairs
    } cases[] = {
        {"no minimum", qint64(0), 0, true, {"small", "mid", "big"}},
        {"2 kB", qint64(2), 1, true, {"mid", "big"}},
        {"2000 bytes", qint64(2000), 0, true, {"mid", "big"}},
        {"exactly the mid size stays", qint64(2500), 0, true, {"mid", "big"}},
        {"2 MB", qint64(2), 2, true, {"big"}},
        {"1 GB", qint64(1), 3, true, {}},
        {"saturates instead of wrapping", qint64(std::numeric_limits<qint64>::max()), 3, true, {}},
        {"an unknown unit counts as bytes", qint64(2000), 9, true, {"mid", "big"}},
        {"the minimum is off", qint64(2), 1, false, {"small", "mid", "big"}},
    };
    addFile(QStringLiteral("small1"), content("small", 1500));
    addFile(QStringLiteral("small2"), content("small", 1500));
    addFile(QStringLiteral("mid1"), content("mid", 2500));
    addFile(QStringLiteral("mid2"), content("mid", 2500));
    addFile(QStringLiteral("big1"), content("big", 3000000));
    addFile(QStringLiteral("big2"), content("big", 3000000));
    // The six files stay as they are. Only the criteria change from case to case, and each pass
    // must read them afresh.
    for (const auto &c : cases) {
        QVariantMap criteria = QVCriteria::sharedControl()->defaultCriteria();
        criteria.insert(criteriakeys::kIsSameSearch, true);
        // The nested map is a copy, so it is changed and then put back. Changing the value without
        // the insert below would leave the criteria as they were.
        QVariantMap contentStruct = criteria.value(criteriakeys::kContentStruct).toMap();
        contentStruct.insert(criteriakeys::kIsSkipSize, c.isSkipSize);
        contentStruct.insert(criteriakeys::kSkipSize, c.skipSize);
        contentStruct.insert(criteriakeys::kSkipWhichScale, c.scale);
        criteria.insert(criteriakeys::kContentStruct, contentStruct);
        source->setCriteria(criteria);

        NotificationRecorder posts(kResultNames);
        driver()->doSearch(source);
        QStringList grouped;
        // If the minimum leaves no pair, no groups are posted at all, and there is no list to
        // read.
        if (!posts.posts(QString(searchkeys::kSearchDidComplete)).empty()) {
            // One file per group is enough, because the two files of a pair differ just in their
            // last digit: small1 without it is "small".
            for (const auto &[id, files] : handedGroups(posts))
                grouped << files.first().chopped(1);
        }
        // Both sides are sorted, so the check does not depend on how the groups are numbered.
        grouped.sort();
        QStringList expected = c.grouped;
        expected.sort();
        EXPECT_EQ(grouped, expected) << c.what;
    }
}

TEST_F(SearchTest, AStoredExclusionOutsideTheSourceIsNeverApplied)
{
    const QByteArray data = content("kept", 400);
    addFile(QStringLiteral("x1"), data);
    addFile(QStringLiteral("in/x2"), data);
    // Above or at the source folder an exclusion would empty the whole search; the relative, the
    // empty and the sibling entry lie outside it. All seven have to be dropped before they are
    // compared with files.
    source->setExcludedByLocation({QStringLiteral("/"), testenv::home(), folder, folder + QStringLiteral("/"),
                                   QStringLiteral("../x"), testenv::home() + QStringLiteral("/Other"), QString()});
    NotificationRecorder posts(kResultNames);
    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);
    EXPECT_EQ(summary.excludedByFolder, 0u);
    // One group is left only if both files took part, the one at the top and the one in a
    // subfolder.
    ASSERT_EQ(handedGroups(posts).size(), 1u) << "an ancestor, the source itself or a sibling excludes nothing";
}

TEST_F(SearchTest, OnlyMissingFilesAreGoneOtherFailuresKeepTheirRows)
{
    struct Case
    {
        const char *name;
        int error;
        bool gone;
    };
    // ENOENT and ENOTDIR say that there is no file at the path. The other errors say nothing about
    // it: the file may be back at the next try, and its row must not be deleted.
    const Case cases[] = {
        {"missing", ENOENT, true}, {"not-a-folder", ENOTDIR, true}, {"denied", EACCES, false},
        {"io", EIO, false},        {"timeout", ETIMEDOUT, false},   {"loop", ELOOP, false},
    };
    QHash<QByteArray, int> errors;
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        addFile(name, content(c.name));
        // The twin can be read and has the same content. If a file with an error still took part,
        // the two would make a group and a result would be posted.
        addFile(name + QStringLiteral("-twin"), content(c.name));
        // The keys are the full paths as bytes, because that is the form in which the status
        // function receives them.
        errors.insert(platform::bytesOfPath(folder + QLatin1Char('/') + name), c.error);
    }
    // The table is copied into the function, which stays with the driver and can be called after
    // this block. Paths without an entry, among them the source folder and the twins, get the real
    // answer of the disk.
    driver()->setFileStatusForTesting([errors](const char *path, struct stat *status) {
        const int error = errors.value(QByteArray(path), 0);
        return error ? error : statPath(path, status);
    });
    NotificationRecorder posts(kResultNames);

    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);

    EXPECT_EQ(summary.gone, 2u);
    EXPECT_EQ(summary.unreadable, 4u);
    EXPECT_EQ(posts.count(kSearchDidComplete), 0) << "a file that cannot be tested is never grouped";
    const QStringList gonePaths = gone->paths();
    for (const Case &c : cases)
        EXPECT_EQ(gonePaths.contains(folder + QLatin1Char('/') + QString::fromLatin1(c.name)), c.gone) << c.name;
}

TEST_F(SearchTest, GoneFilesAreHandedOverOnlyWhileTheSourceFolderIsTheSameReachableFolder)
{
    // The file never existed, so each case finds one gone file. What varies is whether the pass
    // may tell anyone.
    addRow(QStringLiteral("/gone.png"), content("gone"));
    const QByteArray root = platform::bytesOfPath(folder);
    struct Case
    {
        const char *what;
        // The folder is looked at when the pass starts and again at its end, and the call number
        // lets a case answer the two differently. A folder that vanished in between makes all its
        // files look missing, and handing them over would empty the index.
        std::function<int(int call, struct stat *status)> rootStatus; // call 0: start of the pass
        bool switchedOn;
        bool handedOver;
    };
    const Case cases[] = {
        {"reachable", [](int, struct stat *st) { return statPath(".", st) == 0 ? 0 : EIO; }, true, true},
        {"gone at the end", [](int call, struct stat *st) { return call == 0 ? statPath(".", st) : ENOENT; }, true, false},
        {"unreachable throughout", [](int, struct stat *) { return EIO; }, true, false},
        {"another folder at the end (volume unmounted)",
         [](int call, struct stat *st) {
             const int rc = statPath(".", st);
             // The first call adds 0 and leaves the inode as it is, the next adds 1. Both calls
             // succeed, so the change of identity is the only sign that something else now stands
             // at the path.
             st->st_ino += quint64(call);
             return rc;
         },
         true, false},
        {"source switched off", [](int, struct stat *st) { return statPath(".", st); }, false, false},
    };
    for (const Case &c : cases) {
        // The counter is shared through a pointer because the function object is copied. With a
        // plain member each copy would count for itself and the second look could pass for the
        // first.
        auto calls = std::make_shared<int>(0);
        driver()->setFileStatusForTesting([root, c, calls](const char *path, struct stat *status) {
            if (QByteArray(path) == root)
                return c.rootStatus((*calls)++, status);
            return statPath(path, status);
        });
        source->setSwitchIsOn(c.switchedOn);
        source->setShowAcceptedDupes(true); // searched also when switched off
        const size_t before = gone->calls().size();

        const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);

        // The summary counts the gone file in each case, also when it is kept back. goneHandedOver
        // tells the two apart.
        EXPECT_EQ(summary.gone, 1u) << c.what;
        EXPECT_EQ(gone->calls().size() - before, c.handedOver ? 1u : 0u) << c.what;
        EXPECT_EQ(summary.goneHandedOver, c.handedOver) << c.what;
    }
}

TEST_F(SearchTest, GoneFilesReachTheIndexersRemovedJobByDefault)
{
    // Null stands for the usual receiver, so this pass takes the way of the running application:
    // driver, indexer, removed job.
    driver()->setGoneFilesReceiver(nullptr);
    addFile(QStringLiteral("kept"), content("kept"));
    addRow(QStringLiteral("/gone.png"), content("gone"));
    NotificationRecorder posts(kResultNames);

    EXPECT_TRUE(driver()->doSearch(source).goneHandedOver);

    EXPECT_TRUE(testenv::waitFor([&] {
        return scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE partial_path='/gone.png'")).toLongLong() == 0;
    })) << "the removed job deletes the row";
    // The row disappears while the job may still be busy. Waiting for the indexer brings
    // everything it still has to do before the checks.
    EXPECT_TRUE(source->indexer()->waitUntilIdle(std::chrono::seconds(5)));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM QVVfiles")).toLongLong(), 1);
    // Gives hand-offs queued for this thread a chance to run. A second search started by the
    // removal would otherwise not be seen. Searching again is needless, as the pass had already
    // left the file out.
    QCoreApplication::processEvents();
    EXPECT_EQ(posts.count(kSearchDidEnd), 1) << "no new search for the removal";
}

TEST_F(SearchTest, APassWithoutDuplicatesRefreshesTheRegistrysBadgeByDefault)
{
    const std::shared_ptr<QVSourcesCntrl> registry = QVSourcesCntrl::initWithDictionary({});
    source->setSourcesCntrl(registry);
    driver()->setBadgeImagePresenter(nullptr);
    addFile(QStringLiteral("single"), content("single"));
    NotificationRecorder posts({sourcekeys::kAddBadgeImage});

    EXPECT_TRUE(driver()->doSearch(source).handedOn);

    EXPECT_TRUE(testenv::waitFor([&] { return posts.count(sourcekeys::kAddBadgeImage) == 1; }));
    // The first post ends the wait; the drained queue and the second count show that no further
    // one follows.
    searchOperationQueue().waitUntilAllOperationsAreFinished();
    EXPECT_EQ(posts.count(sourcekeys::kAddBadgeImage), 1);
}

TEST_F(SearchTest, UnusableRowsAreLeftOut)
{
    addFile(QStringLiteral("keep1"), content("keep"));
    addFile(QStringLiteral("keep2"), content("keep"));
    addFile(QStringLiteral("nullhash1"), content("null"));
    addFile(QStringLiteral("nullhash2"), content("null"));
    // A null hash differs from the empty hash of a file that could not be read: rows with an empty
    // hash are counted by the pass, these are not.
    execute(QStringLiteral("UPDATE QVVfiles SET hash=NULL WHERE partial_path LIKE '/nullhash%'"));
    // A path that is no text: nothing the store writes.
    execute(QStringLiteral("INSERT INTO QVVfiles (file_ID, partial_path, tot_size, file_modified_date, hash, "
                           "duplicate_group_id, duplicate_is_accepted, duplicate_accepted_date, hidden_by_the_system) "
                           "VALUES (90, X'2F6B656570', 4, 1.0, 'x', 0, 0, 0, 0)"));
    NotificationRecorder posts(kResultNames);

    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);

    // Neither the null hashes nor the path that is no text reach the row count. They are not
    // reported as gone either, so the pass leaves these rows in the index.
    EXPECT_EQ(summary.rows, 2u);
    EXPECT_EQ(groupSets(handedGroups(posts)), (QList<QStringList>{{QStringLiteral("keep1"), QStringLiteral("keep2")}}));
    EXPECT_TRUE(gone->calls().empty());
}

// ---- Reset ------------------------------------------------------------------------

TEST_F(SearchTest, AnIndexThatCannotBeWrittenAbandonsThePass)
{
    // A complete earlier result, two rows in group 3 and a count of 2. If a failing pass wrote
    // just one part of its reset, one of the two checks in the loop would show it.
    addFile(QStringLiteral("a1"), content("a"), {{qvvdb::kDuplicateGroupID, 3}});
    addFile(QStringLiteral("a2"), content("a"), {{qvvdb::kDuplicateGroupID, 3}});
    addRow(QStringLiteral("/gone"), content("gone"));
    execute(QStringLiteral("UPDATE QVVinfo SET duplicate_count_to_show=2"));

    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    // Lives outside the cases because one function opens the connection and another closes it; the
    // lock has to last through the pass in between.
    std::unique_ptr<storetest::RawDb> writer;
    const Case cases[] = {
        {"another connection holds the write lock",
         [&] {
             // With a short wait for the lock the pass gives up soon. The undo puts the default
             // back, since the store is used by the later passes too.
             source->sqlLite()->setBusyTimeout(50);
             writer = std::make_unique<storetest::RawDb>(source->databasePath());
             // BEGIN IMMEDIATE takes SQLite's write lock without changing anything. Other
             // connections can still read, so the pass gets as far as its rows and fails only
             // where it needs to write.
             ASSERT_EQ(writer->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
         },
         [&] {
             writer.reset();
             source->sqlLite()->setBusyTimeout(QVVelmoraSQLite::kDefaultBusyTimeout);
         }},
        {"the pass finds no copy and the reset of its groups fails (a damaged or read-only index)",
         [&] {
             // The new content has the same 300 bytes, so the file does not count as changed; its
             // new hash is what separates it from a1. With no copy left the pass has to clear
             // group 3, and that is the write the trigger refuses. The hash is updated before the
             // trigger exists, as the trigger would refuse this update too.
             QFile file(folder + QStringLiteral("/a2"));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(content("b"));
             file.close();
             execute(QStringLiteral("UPDATE QVVfiles SET hash='other' WHERE partial_path='/a2'"));
             execute(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON QVVfiles BEGIN "
                                    "SELECT RAISE(ABORT, 'read-only'); END"));
         },
         [&] { execute(QStringLiteral("DROP TRIGGER refuse")); }},
    };
    // The order of the cases matters. The second one leaves a2 different for good, and the last
    // pass below counts on finding no copy.
    for (const Case &c : cases) {
        c.arrange();
        NotificationRecorder posts(kResultNames);

        const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);
        // Undone before the checks, so that they and the next case meet an index without the
        // obstacle.
        c.undo();

        EXPECT_TRUE(summary.resetFailed) << c.what;
        EXPECT_FALSE(summary.handedOn) << c.what;
        EXPECT_EQ(posts.count(kSearchDidComplete) + posts.count(kFreeDupesMemory), 0) << c.what;
        EXPECT_EQ(posts.count(kSearchDidEnd), 1) << c.what;
        // The missing file is kept back as well. A pass that cannot write its index hands on no
        // part of what it learned.
        EXPECT_TRUE(gone->calls().empty()) << c.what;
        EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE duplicate_group_id=3")).toLongLong(), 2)
            << c.what << ": nothing half reset";
        EXPECT_EQ(scalar(QStringLiteral("SELECT duplicate_count_to_show FROM QVVinfo")).toLongLong(), 2) << c.what;
        EXPECT_FALSE(source->isSearching()) << c.what;
        EXPECT_EQ(runningSearchesCount(), 0) << c.what;
    }

    // Once the index can be written again the pass goes through: it found
    // no copy, so the stored groups and counters are reset.
    NotificationRecorder posts(kResultNames);
    EXPECT_TRUE(driver()->doSearch(source).handedOn);
    EXPECT_TRUE(testenv::waitFor([&] { return posts.count(kFreeDupesMemory) == 1; }));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE duplicate_group_id<>0")).toLongLong(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT duplicate_count_to_show FROM QVVinfo")).toLongLong(), 0);
}

// The pass learns only that it can write; what it writes waits for its
// result. An index whose groups and counters are already those of "no
// copy" is left as it is, down to its file's time.
TEST_F(SearchTest, APassThatChangesNothingLeavesTheIndexFileUntouched)
{
    addFile(QStringLiteral("one"), content("one"));
    addFile(QStringLiteral("two"), content("two"));
    const QString databasePath = source->databasePath();
    // The whole file is compared byte by byte. Even a write that put back the same values could
    // change it, for example through SQLite's own counters in the header.
    const QByteArray before = [&] {
        QFile file(databasePath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());
    // An hour back, so that a write during the pass shows in the file's time even though the times
    // are compared in whole seconds.
    const QDateTime oldTime = QDateTime::currentDateTime().addSecs(-3600);
    {
        QFile file(databasePath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }

    EXPECT_TRUE(driver()->doSearch(source).handedOn);

    QFile file(databasePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_EQ(QFileInfo(databasePath).lastModified().toSecsSinceEpoch(), oldTime.toSecsSinceEpoch());
    // SQLite keeps a rollback journal beside the database while it changes pages. One left here
    // would mean a write that was begun and not finished.
    EXPECT_FALSE(QFileInfo::exists(databasePath + QStringLiteral("-journal")));
}

TEST_F(SearchTest, RequestsDuringAPassMakeExactlyOneMorePass)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    NotificationRecorder posts(kResultNames);

    // The pass waits for the index, which this thread holds.
    QVVelmoraSQLite *store = source->sqlLite();
    sqlite3 *held = store->openDatabaseAtPath(source->databasePath());
    ASSERT_NE(held, nullptr);
    driver()->searchDupesWithSourceItem();
    // The first pass must have begun before the next requests come. Otherwise it could serve all
    // four and no second pass would be owed.
    ASSERT_TRUE(testenv::waitFor([&] { return source->isSearching(); }));
    for (int i = 0; i < 3; ++i)
        driver()->searchDupesWithSourceItem();
    // The request being served and the three waiting ones. The number goes back to zero when the
    // second pass has covered them all.
    EXPECT_EQ(driver()->searchCount(), 4u);
    store->closeDatabase(held);

    ASSERT_TRUE(testenv::waitFor([&] { return !driver()->isRunning(); }));
    // Two ends for four requests: the three that came during the first pass are served together by
    // one more. As a pass reads the whole index, one that starts after the last request answers
    // all of them.
    EXPECT_EQ(posts.count(kSearchDidEnd), 2);
    EXPECT_EQ(posts.count(kSearchDidComplete), 2);
    EXPECT_EQ(driver()->passThreadsStarted(), 1u) << "the further pass runs on the same thread";
    EXPECT_EQ(driver()->searchCount(), 0u);
    EXPECT_EQ(runningSearchesCount(), 0);
}

TEST_F(SearchTest, ASourceThatIsOffAndHidesAcceptedCopiesIsNotSearched)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    struct Case
    {
        bool on;
        bool showAccepted;
        bool searched;
    };
    // Either reason is enough for a search: a source that is on, or accepted copies that are to be
    // shown. Without both the request ends with no pass and no kSearchDidEnd.
    for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        source->setSwitchIsOn(c.on);
        source->setShowAcceptedDupes(c.showAccepted);
        NotificationRecorder posts(kResultNames);
        driver()->searchDupesWithSourceItem();
        EXPECT_TRUE(testenv::waitFor([&] { return !driver()->isRunning(); }));
        EXPECT_EQ(posts.count(kSearchDidEnd), c.searched ? 1 : 0) << c.on << c.showAccepted;
    }
}

TEST_F(SearchTest, RequestsFromManyThreadsAreNeverLost)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    // Each request first raises the epoch; each pass notes the epoch it starts
    // at. The last pass must start after the last request.
    std::atomic<quint64> epoch{0};
    std::atomic<quint64> lastStartEpoch{0};
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    std::atomic<int> passes{0};
    source->addObserver(
        QStringLiteral("isSearching"),
        [&](const platform::KeyValueObserving::Change &change) {
            // Runs at both edges of a pass. The start takes the current epoch and raises the
            // number of active passes, the end lowers it; two overlapping passes would bring it to
            // 2.
            if (change.newValue.toBool()) {
                lastStartEpoch = epoch.load();
                ++passes;
                const int now = ++active;
                int most = mostActive.load();
                // Raises the maximum without a lock. If another thread changed it first, the
                // failed exchange loads the new value into most and the loop decides again whether
                // now is still larger.
                while (now > most && !mostActive.compare_exchange_weak(most, now)) {}
            } else {
                --active;
            }
        },
        this);

    // Passes end while requests come in: this thread's event loop serves the
    // hand-offs meanwhile, so that a pass takes a fraction of a millisecond.
    for (int round = 0; round < 40; ++round) {
        std::vector<std::thread> requesters;
        std::atomic<int> finished{0};
        QEventLoop loop;
        for (int t = 0; t < 4; ++t) {
            requesters.emplace_back([&, t] {
                // A fixed seed for each round and thread keeps the pauses the same from run to
                // run, while the threads still differ from one another.
                std::mt19937 random(unsigned(round * 10 + t));
                for (int i = 0; i < 10; ++i) {
                    // Raised before the request, never after it. A pass that starts later then
                    // sees at least this number, and a final epoch below the total means that a
                    // request was dropped while a pass was ending.
                    ++epoch;
                    source->searcher()->searchDupesWithSourceItem();
                    std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
                }
                // The last of the four threads ends the loop through the main thread. Called
                // directly, quit could come before exec and be lost, and the round would never
                // end.
                if (++finished == 4)
                    platform::runOnMain([&loop] { loop.quit(); });
            });
        }
        loop.exec();
        // The threads refer to the loop and the counter of this round, so they must have finished
        // before the round's variables go.
        for (std::thread &requester : requesters)
            requester.join();
        ASSERT_TRUE(testenv::waitFor([&] { return !driver()->isRunning(); }, std::chrono::seconds(20)));
        EXPECT_EQ(lastStartEpoch.load(), epoch.load()) << "round " << round << ": the last request had no pass";
    }
    source->removeObserver(this);
    EXPECT_EQ(mostActive.load(), 1) << "passes of one source never overlap";
    // There are 40 rounds of 4 threads with 10 requests, 1600 in all. One pass for each would
    // still stay below the limit; more means that passes start without being asked for.
    EXPECT_LT(passes.load(), 2000);
    EXPECT_EQ(driver()->searchCount(), 0u);
    EXPECT_EQ(runningSearchesCount(), 0);
    EXPECT_FALSE(source->isSearching());
}

// ---- Stopping ---------------------------------------------------------------------

TEST_F(SearchTest, AStoppedPassHandsNothingOnAndOnePassFollowsOnceTheStopIsCleared)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    // Stands between the two pairs. When the stop comes, a1 and a2 are already a group, so there
    // is a partial result that must not get out.
    addFile(QStringLiteral("trigger"), content("t"));
    addFile(QStringLiteral("b1"), content("b"));
    addFile(QStringLiteral("b2"), content("b"));
    addRow(QStringLiteral("/gone"), content("gone"));
    // The removal sets stopSearching while the pass walks the rows.
    const QByteArray trigger = platform::bytesOfPath(folder + QStringLiteral("/trigger"));
    // The stop is set once. The pass that follows examines the same file again and would otherwise
    // stop itself a second time. The flag is atomic and shared because the function runs on the
    // pass's thread and is copied.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    QVSourceItem *record = source.get();
    driver()->setFileStatusForTesting([=](const char *path, struct stat *status) {
        if (QByteArray(path) == trigger && !fired->exchange(true))
            record->setStopSearching(true);
        return statPath(path, status);
    });
    NotificationRecorder posts(kResultNames);

    driver()->searchDupesWithSourceItem();
    ASSERT_TRUE(testenv::waitFor([&] { return *fired && !driver()->isRunning(); }));
    EXPECT_TRUE(driver()->lastPassSummary().stopped);
    EXPECT_EQ(posts.count(kSearchDidComplete) + posts.count(kFreeDupesMemory), 0) << "a partial result is not handed on";
    EXPECT_EQ(posts.count(kSearchDidEnd), 1);
    EXPECT_TRUE(gone->calls().empty());
    EXPECT_FALSE(driver()->isWaitingForList());
    EXPECT_EQ(runningSearchesCount(), 0);

    // Requests while stopped are owed too; one pass follows the clearing.
    driver()->searchDupesWithSourceItem();
    ASSERT_TRUE(testenv::waitFor([&] { return !driver()->isRunning(); }));
    EXPECT_EQ(posts.count(kSearchDidEnd), 1) << "no pass starts while stopped";
    // Clearing the stop is itself what starts the owed pass; no further request is made here.
    source->setStopSearching(false);
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kSearchDidComplete) == 1 && !driver()->isRunning(); }));
    EXPECT_EQ(groupSets(handedGroups(posts)), (QList<QStringList>{{QStringLiteral("a1"), QStringLiteral("a2")},
                                                                  {QStringLiteral("b1"), QStringLiteral("b2")}}));
    // The stopped pass and the one after it. The request made while stopped is served together
    // with the unfinished one.
    EXPECT_EQ(posts.count(kSearchDidEnd), 2);
    // The missing file is reported now for the first time: the stopped pass handed over no gone
    // files, and this one has walked all the rows.
    EXPECT_EQ(gone->paths(), QStringList{folder + QStringLiteral("/gone")});

    // Clearing again owes nothing.
    source->setStopSearching(false);
    EXPECT_FALSE(driver()->isRunning());
}

// ---- The search count and the wait for the list -----------------------------------

TEST_F(SearchTest, TheSearchCountRisesAndFallsOncePerPass)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    const QString otherFolder = testenv::home() + QStringLiteral("/Music");
    QDir().mkpath(otherFolder);
    const Record other = makeSource(otherFolder, QStringLiteral("Music.vdb"));
    addFile(QStringLiteral("m1"), content("m"), {}, other);
    addFile(QStringLiteral("m2"), content("m"), {}, other);
    // The record is the object of the post, and by it each driver knows its own listing. A listing
    // of one source must leave the wait of the other alone.
    const auto postItemsDidList = [](const Record &record) {
        platform::NotificationCenter::defaultCenter().post(kItemsDidList, platform::NotificationObject(record.get()));
    };

    // Pass 1 of the source hands on groups and waits for the list.
    driver()->searchDupesWithSourceItem();
    ASSERT_TRUE(testenv::waitFor([&] { return !driver()->isRunning(); }));
    // The wait for the list is not part of the pass: the driver still waits while the count is
    // already back at zero.
    EXPECT_TRUE(driver()->isWaitingForList());
    EXPECT_EQ(runningSearchesCount(), 0);

    // The other source's pass runs (held at its index) when the list comes.
    sqlite3 *heldOther = other->sqlLite()->openDatabaseAtPath(other->databasePath());
    other->searcher()->searchDupesWithSourceItem();
    ASSERT_TRUE(testenv::waitFor([&] { return other->isSearching(); }));
    // One, although two sources are unfinished in some way: the first only waits for its list, the
    // second is inside a pass.
    EXPECT_EQ(runningSearchesCount(), 1);
    postItemsDidList(source);
    EXPECT_FALSE(driver()->isWaitingForList());
    EXPECT_EQ(runningSearchesCount(), 1) << "the listing does not end another pass";

    // Pass 2 of the source runs when a late listing of pass 1 arrives.
    sqlite3 *held = source->sqlLite()->openDatabaseAtPath(source->databasePath());
    driver()->searchDupesWithSourceItem();
    ASSERT_TRUE(testenv::waitFor([&] { return source->isSearching(); }));
    EXPECT_EQ(runningSearchesCount(), 2);
    postItemsDidList(source);
    EXPECT_TRUE(source->isSearching()) << "pass 2 still runs";
    EXPECT_EQ(runningSearchesCount(), 2);

    // Closing the two handles lets both held passes go on. Each lowers the count by itself at its
    // end, which gives zero only if the listings above took nothing off.
    source->sqlLite()->closeDatabase(held);
    other->sqlLite()->closeDatabase(heldOther);
    ASSERT_TRUE(testenv::waitFor([&] { return !driver()->isRunning() && !other->searcher()->isRunning(); }));
    EXPECT_EQ(runningSearchesCount(), 0);
    EXPECT_FALSE(source->isSearching());
    EXPECT_FALSE(other->isSearching());
}

TEST_F(SearchTest, AListingDuringTheHandOffEndsTheWait)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    // A result controller that lists at once, inside the post.
    platform::NotificationCenter::defaultCenter().addObserver(
        kSearchDidComplete, source,
        [&](const platform::Notification &) {
            // The listing arrives before doSearch has returned. If the driver began to wait only
            // after its post, it would miss this one and wait for a list that had already come.
            platform::NotificationCenter::defaultCenter().post(kItemsDidList, platform::NotificationObject(source.get()));
        },
        this);

    driver()->doSearch(source);
    platform::NotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_FALSE(driver()->isWaitingForList());
}

// A result controller reacts to the result on the main thread: it opens the
// source's index and may ask the driver for more (here a pass of its own on a
// worker, which the main thread waits for while serving its event loop, as it
// must). The pass that posted waits for its observers, but holds none of its
// locks meanwhile.
TEST_F(SearchTest, AnObserverOfTheResultMayOpenTheIndexAndCallBackIntoTheDriver)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    std::atomic<bool> opened{false};
    std::atomic<bool> helperDone{false};
    std::atomic<int> results{0};
    bool helperEndedInTime = false;
    std::thread helper;
    platform::NotificationCenter::defaultCenter().addObserver(
        kSearchDidComplete, source,
        [&](const platform::Notification &n) {
            // Takes the list as a result controller does, so that it does not stay with the
            // notification.
            if (const auto list = platform::sharedFromVariant<FoundNodeList>(n.userInfo().value(kResultFoundItems)))
                list->take();
            // The helper's own pass posts to this same observer. Without the limit each result
            // would start another helper, and assigning to a thread that is still joinable ends
            // the program.
            if (++results > 1)
                return;
            helper = std::thread([&] {
                QVVelmoraSQLite *store = source->sqlLite();
                if (sqlite3 *db = store->openDatabaseAtPath(source->databasePath())) {
                    opened = true;
                    store->closeDatabase(db);
                }
                driver()->doSearch(source);
                helperDone = true;
            });
            // The helper's pass has to deliver its result on this thread. waitFor keeps serving
            // the event loop, while a plain join here would leave both sides waiting for each
            // other.
            helperEndedInTime = testenv::waitFor([&] { return helperDone.load(); }, std::chrono::seconds(5));
        },
        this);

    driver()->searchDupesWithSourceItem();
    EXPECT_TRUE(testenv::waitFor([&] { return helperDone && !driver()->isRunning(); }, std::chrono::seconds(20)));
    // If no result was ever posted there is no thread to join. If there was one it has to be
    // joined, as destroying a joinable thread ends the program.
    if (helper.joinable())
        helper.join();
    platform::NotificationCenter::defaultCenter().removeObserver(this);

    // Had the posting pass kept a lock during its post, the helper could not finish before this
    // observer returned, and the five seconds would run out.
    EXPECT_TRUE(helperEndedInTime) << "the observer's own pass waited for the pass that was handing on";
    EXPECT_TRUE(opened);
    EXPECT_EQ(results, 2) << "the pass that posted and the observer's own";
    EXPECT_FALSE(source->isSearching());
    EXPECT_EQ(runningSearchesCount(), 0);
}

// ---- Ownership of the result ------------------------------------------------------

TEST_F(SearchTest, TheFoundListHasExactlyOneTakerAndIsFreedWithoutOne)
{
    addFile(QStringLiteral("a1"), content("a"));
    addFile(QStringLiteral("a2"), content("a"));
    addFile(QStringLiteral("a3"), content("a"));
    std::vector<quint64> taken;
    // A weak reference watches the list without keeping it alive. There is no recorder here for
    // the same reason: it would hold the posted values, and with them the list.
    std::weak_ptr<FoundNodeList> seen;
    for (int observer = 0; observer < 2; ++observer) {
        platform::NotificationCenter::defaultCenter().addObserver(
            kSearchDidComplete, source,
            [&](const platform::Notification &n) {
                const auto list = platform::sharedFromVariant<FoundNodeList>(n.userInfo().value(kResultFoundItems));
                seen = list;
                // The first observer to call take gets the three nodes, the second gets an empty
                // chain. An owner is thus never doubled, however many listen.
                taken.push_back(list ? list->take().count() : 0);
            },
            this);
    }
    driver()->doSearch(source);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // Sorted because it does not matter which of the two observers came first, just that one got
    // all and the other nothing.
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<quint64>{0, 3}));
    EXPECT_TRUE(seen.expired());

    // Nobody observes: the driver's handle frees the list (the sanitizer build
    // would report a leak).
    platform::NotificationCenter::defaultCenter().addObserver(
        kSearchDidComplete, source,
        [&](const platform::Notification &n) {
            // This one looks at the handle and does not take the nodes. They are still inside when
            // the post is over and have to go with the handle.
            seen = platform::sharedFromVariant<FoundNodeList>(n.userInfo().value(kResultFoundItems));
        },
        this);
    driver()->doSearch(source);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(seen.expired());
}

// ---- Paths ------------------------------------------------------------------------

namespace {
// The path rules need no index and no pass, so the plain sources fixture is enough.
class SearchPathsTest : public sourcetest::SourcesTest
{
};
} // namespace

TEST_F(SearchPathsTest, ExcludedFoldersMatchWholeComponentsFromTheStart)
{
    QVSearchCntrl driver;
    const QString root = QVFilesUtilities::sharedControl()->setAbsolutePath(QStringLiteral("/a/b"));
    // An entry ends in a slash and its length includes it: /Volumes/Data/Photos/ has 21
    // characters. The closing slash makes the comparison one of whole folders, for in "Photos 2" a
    // blank stands at that place. It also leaves out the folder itself, which is shorter than the
    // entry.
    const QVariantList excluded{
        QVariantMap{{searchkeys::kPath, root + QLatin1Char('/')}, {searchkeys::kLength, qint64(root.size() + 1)}},
        QVariantMap{{searchkeys::kPath, QStringLiteral("/Volumes/Data/Photos/")}, {searchkeys::kLength, qint64(21)}}};
    // isURLExcluded reads only the first excludedCount entries: make the driver count them.
    const Record holder = QVSourceItem::initWithDictionary(sourcetest::itemFor(QStringLiteral("/x")), nullptr);
    holder->setExcludedByLocation({QStringLiteral("/a/b"), QStringLiteral("/Volumes/Data/Photos")});
    // This call has a result and a side effect. It builds the list and sets the count of 2 that
    // the checks below depend on, so it has to come before them.
    ASSERT_EQ(driver.excludedByLocation(holder), excluded);
    ASSERT_EQ(driver.excludedCount(), 2u);

    const struct
    {
        const char *path;
        bool excluded;
    } cases[] = {
        {"/a/b/x", true},
        {"/a/b/c/d", true},
        {"/a/bc/x", false},
        {"/a/b", false},
        {"/z/a/b/x", false},
        {"/Volumes/Data/Photos/a.jpg", true},
        {"/Volumes/Data/Photos 2/a.jpg", false},
        {"/Volumes/Other/Volumes/Data/Photos/a.jpg", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(driver.isURLExcluded(QUrl::fromLocalFile(QString::fromUtf8(c.path)), excluded), c.excluded) << c.path;
    // The count from before is still 2 while this list is empty. The loop must stop at whichever
    // is smaller and not read past the end.
    EXPECT_FALSE(driver.isURLExcluded(QUrl::fromLocalFile(QStringLiteral("/a/b/x")), QVariantList()));

    const QVariantList paths{QVariantMap{{searchkeys::kPath, QStringLiteral("/a/b/x")}},
                             QVariantMap{{searchkeys::kPath, QStringLiteral("/a/bc/x")}}};
    // Keeps what is not excluded: /a/b/x lies below /a/b, while /a/bc/x merely begins with the
    // same letters.
    EXPECT_EQ(driver.removeExcludedFromArray(paths, holder), QVariantList{paths.at(1)});
    EXPECT_EQ(QVSearchCntrl::indexOfItemPathInArray(excluded, QStringLiteral("/Volumes/Data/Photos/")), 1);
    // The search is for the exact text, so the missing slash is enough to find nothing. INT64_MAX
    // stands for "not found"; a check for a negative index would take it for a hit.
    EXPECT_EQ(QVSearchCntrl::indexOfItemPathInArray(excluded, QStringLiteral("/Volumes/Data/Photos")), INT64_MAX);
}

TEST_F(SearchPathsTest, PartialPathsMustStayInsideTheSource)
{
    const struct
    {
        // A view with a length, because one case has a NUL inside. Given as a plain C string, that
        // path would end at "/a" and count as a good one.
        std::string_view partial;
        bool trusted;
    } cases[] = {
        {"/a", true},          {"/a/b.jpg", true},
        {"/a/..b/c", true},    {"/.hidden", true},
        {"", false},           {"/", false},
        {"a/b", false},        {"/../x", false},
        {"/a/../../x", false}, {"/a/..", false},
        {"/./a", false},       {"/a//b", false},
        {"/a/", false},        {std::string_view("/a\0b", 4), false},
    };
    // A path needs a leading slash and components that are neither empty nor "." nor "..".
    // "/a/..b/c" and "/.hidden" pass, since dots at the start of a longer name mean nothing; "/a/"
    // fails because its last component is empty.
    for (const auto &c : cases)
        EXPECT_EQ(QVSearchCntrl::isTrustedPartialPath(c.partial), c.trusted) << std::string(c.partial);

    // Takes off the leading slash when there is one, which gives the form relative to the source
    // folder; a path without one and an empty path come back unchanged.
    EXPECT_EQ(QVSearchCntrl::path(QStringLiteral("/a/b")), QStringLiteral("a/b"));
    EXPECT_EQ(QVSearchCntrl::path(QStringLiteral("a/b")), QStringLiteral("a/b"));
    EXPECT_EQ(QVSearchCntrl::path(QStringLiteral("")), QStringLiteral(""));
}

// ---- Large tables -----------------------------------------------------------------

// A table large enough to be walked on several threads: existence answered
// from the name, so that no files are needed. Row i is a copy of file i % 7001;
// every 1000th row is gone.
class LargeSearchTest : public SearchTest
{
protected:
    static constexpr int kRows = 30000;

    void SetUp() override
    {
        SearchTest::SetUp();
        QVariantList rows;
        for (int i = 0; i < kRows; ++i) {
            // All rows have the same size, so the hash alone decides. Row 7001 is /f350/7001.png,
            // with 20 files to a folder, and has the hash of row 0. As 4 times 7001 is 28004, the
            // contents 0 to 1995 occur five times and the rest four times.
            rows << storetest::fileRow(i + 1, QStringLiteral("/f%1/%2.png").arg(i / 20).arg(i), 4096, 6e8,
                                       md5Of(QByteArray::number(i % 7001)));
        }
        addRows(rows);
    }

    // Existence from the name; stopAt (when given) sets stopSearching when its row is tested.
    void answerFromNames(int stopAt = -1)
    {
        QVSourceItem *record = source.get();
        const QByteArray stopName = "/" + QByteArray::number(stopAt) + ".png";
        // The function is called from several walking threads at once. It works on its own copies
        // and local values and shares nothing but the record's stop flag.
        driver()->setFileStatusForTesting([record, stopName, stopAt](const char *path, struct stat *status) {
            const QByteArray text(path);
            *status = {};
            // Anything that is not a .png counts as a folder that is there, above all the source
            // folder, which has to look the same at the start and at the end of the pass.
            if (!text.endsWith(".png")) {
                status->st_mode = S_IFDIR | 0755;
                return 0;
            }
            // The name begins with a slash, so that /15000.png is met by its own row and not by
            // one whose number merely ends in 15000.
            if (stopAt >= 0 && text.endsWith(stopName))
                record->setStopSearching(true);
            // Takes the number back out of the path: from .../f350/7001.png the part after the
            // last slash is 7001.png, and without its four last characters 7001.
            const int i = text.mid(text.lastIndexOf('/') + 1).chopped(4).toInt();
            if (i % 1000 == 0)
                return ENOENT;
            status->st_mode = S_IFREG | 0644;
            status->st_size = 4096;
            return 0;
        });
    }

    // The groups a one-thread reading of the rows gives: by i % 7001 among the
    // rows that are not gone, numbered in the row order at which each gains its
    // second member; the first member first, then the others in reverse row order.
    static std::map<quint64, QStringList> expectedGroups()
    {
        // Two maps, because members gather by content while the numbers follow the rows. Content 0
        // shows the difference: row 0 is gone, so its first member is row 7001 and its second row
        // 14002. Content 1 has rows 1 and 7002 and therefore becomes group 1.
        std::map<int, QStringList> members;
        std::map<int, quint64> numbers;
        quint64 last = 0;
        for (int i = 0; i < kRows; ++i) {
            if (i % 1000 == 0)
                continue;
            QStringList &files = members[i % 7001];
            files << QStringLiteral("f%1/%2.png").arg(i / 20).arg(i);
            if (files.size() == 2)
                numbers[i % 7001] = ++last;
        }
        std::map<quint64, QStringList> groups;
        for (const auto &[key, number] : numbers) {
            QStringList files = members[key];
            // Group 1 comes out as rows 1, 28005, 21004, 14003, 7002: the first stays in front and
            // the others are turned round.
            QStringList ordered{files.takeFirst()};
            std::reverse(files.begin(), files.end());
            groups[number] = ordered + files;
        }
        return groups;
    }
};

TEST_F(LargeSearchTest, ALargeTableGivesTheGroupsOfAOneThreadWalk)
{
    answerFromNames();
    NotificationRecorder posts(kResultNames);

    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);

    // The whole maps are compared, with numbers and order inside the groups. The result may not
    // depend on how the rows were shared among threads or on which thread finished first.
    EXPECT_EQ(handedGroups(posts), expectedGroups());
    QStringList expectedGone;
    for (int i = 0; i < kRows; i += 1000)
        expectedGone << folder + QStringLiteral("/f%1/%2.png").arg(i / 20).arg(i);
    EXPECT_EQ(gone->paths(), expectedGone) << "gone files in row order";
    // Rows 0, 1000 and so on up to 29000, thirty in all.
    EXPECT_EQ(summary.gone, quint64(kRows / 1000));
}

TEST_F(LargeSearchTest, AStopOrAnUnwritableIndexDuringAThreadedWalkHandsNothingOn)
{
    // Stopped in the middle of the walk.
    answerFromNames(kRows / 2);
    NotificationRecorder posts(kResultNames);
    QVSearchCntrl::PassSummary summary = driver()->doSearch(source);
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(posts.count(kSearchDidComplete) + posts.count(kFreeDupesMemory), 0);
    EXPECT_TRUE(gone->calls().empty());

    // The stop is cleared again as soon as the walk has met it, before the
    // walk ends: still not a whole result.
    source->setStopSearching(false);
    QVSourceItem *record = source.get();
    // Row 10000, far enough from the end that rows are still waiting when the stop is met.
    const QByteArray stopName = "/" + QByteArray::number(kRows / 3) + ".png";
    driver()->setFileStatusForTesting([record, stopName](const char *path, struct stat *status) {
        *status = {};
        if (!QByteArray(path).endsWith(".png")) {
            status->st_mode = S_IFDIR | 0755;
            return 0;
        }
        if (QByteArray(path).endsWith(stopName))
            record->setStopSearching(true);
        status->st_mode = S_IFREG | 0644;
        status->st_size = 4096;
        return 0;
    });
    std::atomic<int> stopsSeen{0};
    // Called when the walk meets the stop, and clears it on the spot. A pass that looked at the
    // flag only at its end would find it clear and hand on a result with rows missing, so it has
    // to remember having stopped.
    driver()->setStopSeenForTesting([record, &stopsSeen] {
        ++stopsSeen;
        record->setStopSearching(false);
    });
    summary = driver()->doSearch(source);
    // The hook refers to a local counter and would outlive it in the driver.
    driver()->setStopSeenForTesting({});
    ASSERT_GE(stopsSeen.load(), 1) << "the walk met the stop";
    EXPECT_FALSE(source->stopSearching()) << "cleared before the walk ended";
    // The recorder has been listening since the first walk, so the zero covers both stopped
    // passes.
    EXPECT_EQ(posts.count(kSearchDidComplete) + posts.count(kFreeDupesMemory), 0);
    EXPECT_TRUE(summary.stopped);

    // The index cannot be written while the walk runs.
    answerFromNames();
    source->sqlLite()->setBusyTimeout(50);
    // The lock is taken before the pass and held throughout, while the threads are grouping rows.
    // The failure to write then meets groups already built, which have to be thrown away.
    auto writer = std::make_unique<storetest::RawDb>(source->databasePath());
    ASSERT_EQ(writer->exec(QStringLiteral("BEGIN IMMEDIATE")), SQLITE_OK);
    summary = driver()->doSearch(source);
    writer.reset();
    source->sqlLite()->setBusyTimeout(QVVelmoraSQLite::kDefaultBusyTimeout);
    EXPECT_TRUE(summary.resetFailed);
    EXPECT_EQ(posts.count(kSearchDidComplete) + posts.count(kFreeDupesMemory), 0);
    EXPECT_EQ(driver()->checkTree().treeNodeCount(), 0u) << "what the walk grouped is freed";

    // The same driver then gives the full result, so neither the stops nor the failed write left
    // anything behind in it.
    EXPECT_TRUE(driver()->doSearch(source).handedOn);
    EXPECT_EQ(handedGroups(posts), expectedGroups());
}

// ---- Index and search together ------------------------------------------------------

TEST_F(SearchTest, AnIndexAndItsSearchGroupExactlyTheIdenticalRegularFiles)
{
    const QString tree = testenv::home() + QStringLiteral("/Mixed");
    QDir().mkpath(tree);
    const Record record =
        QVSourceItem::initWithDictionary(sourcetest::itemFor(tree, {{sourcekeys::kObservingIsOn, true}}), nullptr);
    records.push_back(record);
    record->searcher()->setGoneFilesReceiver(gone);
    record->searcher()->setBadgeImagePresenter(badge);

    const QByteArray a = content("photo", 4096);
    QByteArray near = a;
    near[100] = '#';
    const auto write = [&](const QString &relative, const QByteArray &data) { createFile(relative, data, record); };
    write(QStringLiteral("a.jpg"), a);
    write(QStringLiteral("copies/a.jpg"), a);
    write(QStringLiteral("copies/deeper/a 2.jpg"), a);
    write(QStringLiteral("near.jpg"), near); // same size, other content
    write(QStringLiteral("empty-1"), QByteArray());
    write(QStringLiteral("copies/empty-2"), QByteArray());
    write(QStringLiteral("notes.txt"), content("notes"));
    write(QStringLiteral("copies/notes copy.txt"), content("notes"));
    write(QStringLiteral(".hidden.jpg"), a);               // hidden: not indexed
    write(QStringLiteral(".cache/a.jpg"), a);              // inside a hidden folder
    write(QStringLiteral("Viewer.app/Contents/a.jpg"), a); // inside a package
    write(QStringLiteral("say \"cheese\".jpg"), a);        // a double quote in the name
    // A pipe has no content to hash, and opening one to read would wait for a writer. The links
    // must not be followed: link.jpg would make a.jpg its own copy, and the linked folder would do
    // the same to all that lies in copies.
    ASSERT_EQ(::mkfifo(platform::bytesOfPath(tree + QStringLiteral("/pipe")).constData(), 0644), 0);
    ASSERT_EQ(::symlink("a.jpg", platform::bytesOfPath(tree + QStringLiteral("/link.jpg")).constData()), 0);
    ASSERT_EQ(::symlink("copies", platform::bytesOfPath(tree + QStringLiteral("/linked folder")).constData()), 0);
    NotificationRecorder posts(kResultNames);

    // Nothing here asks for a search. The indexer starts it when the index is complete, and the
    // wait is for the result of that one.
    record->indexer()->createDatabaseWithIndex(0, record);
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kSearchDidComplete) == 1; }, std::chrono::seconds(20)));

    const auto list = platform::sharedFromVariant<FoundNodeList>(
        posts.posts(kSearchDidComplete).at(0).userInfo.value(kResultFoundItems));
    ASSERT_NE(list, nullptr);
    // Compared as sets without numbers, since the order of the rows is the order in which the
    // indexer met the files. Hidden files, package contents, links and the pipe appear in no
    // group, although several of them hold the same photo.
    EXPECT_EQ(groupSets(groupsOf(*list, tree)),
              (QList<QStringList>{
                  {QStringLiteral("a.jpg"), QStringLiteral("copies/a.jpg"), QStringLiteral("copies/deeper/a 2.jpg")},
                  {QStringLiteral("copies/empty-2"), QStringLiteral("empty-1")},
                  {QStringLiteral("copies/notes copy.txt"), QStringLiteral("notes.txt")}}));
    ASSERT_TRUE(testenv::waitFor([&] { return !record->searcher()->isRunning(); }));
    EXPECT_TRUE(gone->calls().empty());
}

// Names that are not UTF-8 are grouped like any other. The name criterion
// compares the exact names: a Latin-1 name and its UTF-8 twin are two names;
// by size and content alone they are copies.
TEST_F(SearchTest, NamesThatAreNotUtf8AreGroupedAndTheNameCriterionTellsTwinsApart)
{
    struct Name
    {
        // Bytes and not a QString, because a lone \xe9 or \xff is no valid UTF-8 and an ordinary
        // conversion would replace it, making different names equal.
        QByteArray partial;
        QByteArray data;
    };
    const Name names[] = {
        {"/caf\xe9.bin", "twin"},
        {"/caf\xc3\xa9.bin", "twin"},
        {"/sub/caf\xe9.bin", "twin"},
        {"/bad-\xff\xfe-name.bin", "lone"},
        {"/dir-\xe9/bad-\xff\xfe-name.bin", "lone"},
        {"/caf\xe9-latin1.bin", "other"},
        {"/dir-\xe9/caf\xe9-latin1.bin", "other"},
    };
    // The expected names go through the same conversion as the rows, without the leading slash,
    // and are sorted so that they can be compared as sets.
    const auto group = [](std::initializer_list<const char *> partials) {
        QStringList files;
        for (const char *partial : partials)
            files << platform::pathFromBytes(QByteArray(partial).mid(1));
        files.sort();
        return files;
    };
    QVariantMap byName = QVCriteria::sharedControl()->defaultCriteria();
    byName.insert(criteriakeys::kIsName, true);
    byName.insert(criteriakeys::kNameStruct, QVCriteria::sharedControl()->nameStruct());
    struct Case
    {
        const char *what;
        QVariantMap criteria;
        QList<QStringList> groups;
    };
    // The same files under two sets of criteria. By content the three "twin" files form one group.
    // With the name added, the UTF-8 spelling is left without a partner and drops out, while the
    // two Latin-1 ones remain together.
    const Case cases[] = {
        {"size and content",
         QVCriteria::sharedControl()->defaultCriteria(),
         {group({"/bad-\xff\xfe-name.bin", "/dir-\xe9/bad-\xff\xfe-name.bin"}),
          group({"/caf\xe9-latin1.bin", "/dir-\xe9/caf\xe9-latin1.bin"}),
          group({"/caf\xe9.bin", "/caf\xc3\xa9.bin", "/sub/caf\xe9.bin"})}},
        {"name, size and content",
         byName,
         {group({"/bad-\xff\xfe-name.bin", "/dir-\xe9/bad-\xff\xfe-name.bin"}),
          group({"/caf\xe9-latin1.bin", "/dir-\xe9/caf\xe9-latin1.bin"}), group({"/caf\xe9.bin", "/sub/caf\xe9.bin"})}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a folder and an index of its own, so the files can be created anew.
        const QString sourceFolder = testenv::home() + QStringLiteral("/Bytes") + QString::number(++n);
        const QByteArray root = platform::bytesOfPath(sourceFolder);
        ASSERT_EQ(::mkdir(root.constData(), 0755), 0);
        const Record record =
            makeSource(sourceFolder, QStringLiteral("Bytes%1.vdb").arg(n), {{sourcekeys::kCriteria, c.criteria}});
        for (const Name &name : names) {
            // Makes the folders above the file one after another. The search for slashes starts at
            // 1 to pass the leading one, so /sub/x gives /sub. A folder left by an earlier name
            // makes mkdir fail, which does no harm here.
            for (qsizetype slash = name.partial.indexOf('/', 1); slash > 0; slash = name.partial.indexOf('/', slash + 1))
                ::mkdir((root + name.partial.left(slash)).constData(), 0755);
            // O_EXCL refuses a name that is already there. If the file system took the Latin-1 and
            // the UTF-8 spelling for one name, the second would fail here and not confuse the
            // groups later.
            const int fd = ::open((root + name.partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::write(fd, name.data.constData(), size_t(name.data.size())), name.data.size());
            ::close(fd);
            addRow(platform::pathFromBytes(name.partial), name.data, {}, record);
        }
        NotificationRecorder posts(kResultNames);

        EXPECT_TRUE(record->searcher()->doSearch(record).handedOn);
        const std::vector<sourcetest::Posted> complete = posts.posts(QString(kSearchDidComplete));
        ASSERT_EQ(complete.size(), 1u);
        const auto list =
            platform::sharedFromVariant<FoundNodeList>(complete.back().userInfo.value(QString(kResultFoundItems)));
        ASSERT_NE(list, nullptr);
        QList<QStringList> expected = c.groups;
        std::sort(expected.begin(), expected.end());
        // Turned into lines of readable text, so that a failed comparison can be printed even
        // though the names are not UTF-8.
        const auto shown = [](const QList<QStringList> &groups) {
            QStringList lines;
            for (const QStringList &g : groups)
                lines << platform::displayedPath(g.join(QStringLiteral(", ")));
            return lines.join(QLatin1Char('\n')).toStdString();
        };
        EXPECT_EQ(shown(groupSets(groupsOf(*list, sourceFolder))), shown(expected));
        for (const FoundNodeCell *cell = list->first(); cell; cell = cell->next) {
            struct stat st = {};
            // The path of a found file is turned back into bytes and looked up. A name damaged on
            // its way through the index and the search would lead to no file. lstat is used so
            // that a link would not be followed.
            EXPECT_EQ(::lstat(platform::bytesOfPath(cell->node->item.path()).constData(), &st), 0)
                << "each found path leads to its own file";
        }
        EXPECT_TRUE(gone->calls().empty());
    }
}

// A copy deeper than PATH_MAX is indexed with its hash, and the search, which
// examines every file it lists, groups it with its copy at the top.
TEST_F(SearchTest, ACopyDeeperThanPathMaxIsGroupedWithItsCopy)
{
    const QString tree = testenv::home() + QStringLiteral("/Deep");
    QDir().mkpath(tree);
    const Record record =
        QVSourceItem::initWithDictionary(sourcetest::itemFor(tree, {{sourcekeys::kObservingIsOn, true}}), nullptr);
    records.push_back(record);
    record->searcher()->setGoneFilesReceiver(gone);
    record->searcher()->setBadgeImagePresenter(badge);

    const QByteArray a = content("deep photo", 4096);
    createFile(QStringLiteral("a.jpg"), a, record);
    const std::string name(60, 'd');
    // The folder is held open by its descriptor, from which the chain is built level by level.
    const int treeFd = ::open(platform::bytesOfPath(tree).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(treeFd, 0);
    // Each level adds 61 bytes, 60 letters and a slash, and 90 levels give the 5,490. That is
    // above Linux's PATH_MAX of 4096, so the file at the bottom cannot be created by its full path
    // and is made with openat.
    const int bottom = testenv::makeChain(treeFd, name.c_str(), 90); // 5,490 bytes of folders
    ASSERT_GE(bottom, 0);
    const int file = ::openat(bottom, "a copy.jpg", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, a.constData(), size_t(a.size())), a.size());
    ::close(file);
    ::close(bottom);
    NotificationRecorder posts(kResultNames);

    record->indexer()->createDatabaseWithIndex(0, record);
    ASSERT_TRUE(testenv::waitFor([&] { return posts.count(kSearchDidComplete) == 1; }, std::chrono::seconds(20)))
        << "the two copies make a group";
    const auto list = platform::sharedFromVariant<FoundNodeList>(
        posts.posts(kSearchDidComplete).at(0).userInfo.value(kResultFoundItems));
    ASSERT_NE(list, nullptr);
    const QList<QStringList> groups = groupSets(groupsOf(*list, tree));
    ASSERT_EQ(groups.size(), 1);
    ASSERT_EQ(groups.at(0).size(), 2);
    EXPECT_TRUE(groups.at(0).contains(QStringLiteral("a.jpg")));
    // The deep copy may stand in either place of the pair, so both are looked at.
    EXPECT_TRUE(groups.at(0).at(0).endsWith(QStringLiteral("/a copy.jpg"))
                || groups.at(0).at(1).endsWith(QStringLiteral("/a copy.jpg")));
    ASSERT_TRUE(testenv::waitFor([&] { return !record->searcher()->isRunning(); }));
    // A lookup by the full path fails with an error of its own, ENAMETOOLONG. Treated as missing,
    // the file would lose its row in the index.
    EXPECT_TRUE(gone->calls().empty()) << "the deep copy is not taken for gone";
    ::close(treeFd);
    // Emptied here because the chain is too deep to be removed by plain paths.
    testenv::emptyFolder(tree);
}

// ---- A pass over the changed sizes ------------------------------------------------

namespace {

// Reads the groups of one chosen post, for tests that compare several passes. A post without a
// list gives an empty map, the same as a list without groups.
std::map<quint64, QStringList> groupsPosted(const sourcetest::Posted &posted, const QString &folder)
{
    const auto list = platform::sharedFromVariant<FoundNodeList>(posted.userInfo.value(QString(kResultFoundItems)));
    return list ? groupsOf(*list, folder) : std::map<quint64, QStringList>();
}

} // namespace

// After a live change the next pass reads only the rows of the sizes it
// touched, hands on their groups with those sizes and the pass it amends,
// and leaves the other rows' stored groups as they are.
TEST_F(SearchTest, ALiveChangeSearchesOnlyTheFilesOfItsSizesAndAmendsTheLastPass)
{
    addFile(QStringLiteral("a1"), content("alpha", 100));
    addFile(QStringLiteral("a2"), content("alpha", 100));
    addFile(QStringLiteral("b1"), content("beta", 200), {{qvvdb::kDuplicateGroupID, 2}});
    addFile(QStringLiteral("b2"), content("beta", 200), {{qvvdb::kDuplicateGroupID, 2}});
    addFile(QStringLiteral("c1"), content("gamma", 300));
    source->setSwitchIsOn(false); // requests only note what the next pass reads
    NotificationRecorder posts(kResultNames);
    // The whole pass that the next one builds on. Without a pass that handed on its result there
    // would be nothing to amend, and the request below would lead to another whole one.
    ASSERT_FALSE(driver()->doSearch(source).bySize);

    addFile(QStringLiteral("c2"), content("gamma", 300));
    // Given out of order on purpose: the result names its sizes sorted, 100 before 300. Besides
    // the changed 300, the 100 shows that an unchanged size is read again when it is asked for.
    driver()->searchChangedSizes({300, 100});
    const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);
    EXPECT_TRUE(summary.bySize);
    EXPECT_EQ(summary.rows, 4u) << "the rows of 100 and 300 bytes";
    const std::vector<sourcetest::Posted> complete = posts.posts(QString(kSearchDidComplete));
    ASSERT_EQ(complete.size(), 2u);
    const QVariantMap whole = complete.at(0).userInfo;
    const QVariantMap amend = complete.at(1).userInfo;
    EXPECT_FALSE(whole.contains(QString(kResultSizes)));
    EXPECT_EQ(amend.value(QString(kResultSizes)).toList(), (QVariantList{qulonglong(100), qulonglong(300)}));
    // The amending result names the pass it changes. A receiver that holds the groups of some
    // other pass can tell that these do not fit.
    EXPECT_EQ(amend.value(QString(kResultBasePass)).toULongLong(), whole.value(QString(kResultPass)).toULongLong());
    EXPECT_GT(amend.value(QString(kResultPass)).toULongLong(), whole.value(QString(kResultPass)).toULongLong());
    const std::map<quint64, QStringList> groups = groupsPosted(complete.at(1), folder);
    ASSERT_EQ(groups.size(), 2u);
    // The pair of 200 bytes is missing although it is still a group. Together with the listed
    // sizes this means "nothing new about 200", not "no copies there".
    EXPECT_EQ(groupSets(groups), (QList<QStringList>{{QStringLiteral("a1"), QStringLiteral("a2")},
                                                     {QStringLiteral("c1"), QStringLiteral("c2")}}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM QVVfiles WHERE duplicate_group_id = 2")).toLongLong(), 2)
        << "the groups of other sizes stay in the index";

    // Sizes whose files all went: the pass hands on that nothing of them is left.
    driver()->searchChangedSizes({200000});
    EXPECT_TRUE(driver()->doSearch(source).bySize);
    ASSERT_EQ(posts.posts(QString(kSearchDidComplete)).size(), 3u);
    EXPECT_TRUE(groupsPosted(posts.posts(QString(kSearchDidComplete)).back(), folder).empty());
    // An empty result for one size is still a result to amend with. kFreeDupesMemory would
    // announce that the source has no duplicates at all and take the other groups away.
    EXPECT_EQ(posts.count(kFreeDupesMemory), 0);
}

// Whatever may have changed beyond some sizes makes the next pass a whole one.
TEST_F(SearchTest, APassReadsEveryFileUnlessOnlySomeSizesChangedSinceAPassThatHandedItsResultOn)
{
    addFile(QStringLiteral("a1"), content("alpha", 100));
    addFile(QStringLiteral("a2"), content("alpha", 100));
    source->setSwitchIsOn(false);
    std::vector<quint64> tooMany;
    // One size more than the driver is ready to note. Beyond the limit it reads everything.
    for (quint64 size = 1; size <= QVSearchCntrl::kMostChangedSizes + 1; ++size)
        tooMany.push_back(size);
    const struct
    {
        const char *name;
        std::function<void(QVSearchCntrl &)> request;
    } cases[] = {
        {"no pass before", [](QVSearchCntrl &search) { search.searchChangedSizes({100}); }},
        {"a whole request after the sizes",
         [](QVSearchCntrl &search) {
             search.searchChangedSizes({100});
             search.searchDupesWithSourceItem();
         }},
        {"sizes after a whole request",
         [](QVSearchCntrl &search) {
             search.searchDupesWithSourceItem();
             search.searchChangedSizes({100});
         }},
        {"too many sizes", [&](QVSearchCntrl &search) { search.searchChangedSizes(tooMany); }},
        {"a change of unknown sizes", [](QVSearchCntrl &search) { search.searchChangedSizes({}); }},
    };
    // The first case needs a driver that has not yet made a pass. Before each of the others a
    // whole pass runs, so that a pass by size would be possible and the request alone is what
    // prevents it.
    bool first = true;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!first) {
            ASSERT_FALSE(driver()->doSearch(source).bySize); // a pass that handed its result on
        }
        first = false;
        c.request(*driver());
        const QVSearchCntrl::PassSummary summary = driver()->doSearch(source);
        // This is the check that decides. Both files have 100 bytes, so a pass limited to that
        // size would read the same two rows as a whole one.
        EXPECT_FALSE(summary.bySize);
        EXPECT_EQ(summary.rows, 2u);
    }
}
