// The walk the index is built from, and the one rule of which files are indexed.
#include "IndexerTestSupport.h"

#include "library/QVCriteriaKeys.h"
#include "library/QVSearchCriteria.h"
#include "platform/PathBytes.h"
#include "sources/indexer/QVDirectoryWalker.h"
#include "sources/indexer/QVIndexAdmission.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <sys/sysmacros.h>

using namespace indexertest;

namespace {

struct Seen
{
    QByteArray path;
    mode_t mode;
    bool isPackage;
};

// Folder names the walker cannot open.
class UnreadableFolders : public FolderOpenHook
{
public:
    explicit UnreadableFolders(QList<QByteArray> names)
        : FolderOpenHook([names](const QByteArray &path) {
              for (const QByteArray &n : names) {
                  if (path.endsWith('/' + n))
                      return false;
              }
              return true;
          })
    {
    }
};

class IndexWalkTest : public testing::Test
{
protected:
    // The tree's own clean-up cannot name what does not decode.
    void TearDown() override
    {
        ::unlink(at("bad\xff.txt").constData());
        ::unlink(at("bad\xfe"
                    "dir/inner.txt")
                     .constData());
        ::rmdir(at("bad\xfe"
                   "dir")
                    .constData());
    }

    QByteArray at(const char *relative) const { return platform::bytesOfPath(tree.root()) + '/' + relative; }

    // The tree every case below looks at; answers whether a device node could be made.
    bool makeAwkwardTree()
    {
        tree.createFile(QStringLiteral("a.txt"), "a");
        tree.createFile(QStringLiteral("b \"quoted\".txt"), "q");
        tree.createFile(QStringLiteral("it's.txt"), "apostrophe");
        writeRaw(at("bad\xff.txt"), "invalid name");
        EXPECT_EQ(::mkdir(at("bad\xfe"
                             "dir")
                              .constData(),
                          0755),
                  0);
        writeRaw(at("bad\xfe"
                    "dir/inner.txt"),
                 "below an invalid name");
        tree.createFile(QStringLiteral(".hidden"), "h");
        tree.createFile(QStringLiteral(".hiddenDir/x.txt"), "h");
        tree.createFile(QStringLiteral("Pkg.app/Contents/bin"), "p");
        EXPECT_EQ(::mkfifo(at("fifo").constData(), 0644), 0);
        makeLink(QStringLiteral("/dev/zero"), tree.path(QStringLiteral("zero")));
        makeLink(QStringLiteral("a.txt"), tree.path(QStringLiteral("linkToFile")));
        makeLink(QStringLiteral("sub"), tree.path(QStringLiteral("linkToDir")));
        makeLink(QStringLiteral("loop"), tree.path(QStringLiteral("loop")));
        tree.createFile(QStringLiteral("sub/deep.txt"), "deep");
        makeLink(QStringLiteral(".."), tree.path(QStringLiteral("sub/up")));
        tree.createFile(QStringLiteral("locked/secret.txt"), "s");
        tree.createFile(QStringLiteral("zz.txt"), "last");
        return ::mknod(at("dev-null").constData(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    }

    std::vector<Seen> walkAll(QVDirectoryWalker::Result *result = nullptr)
    {
        std::vector<Seen> seen;
        QVDirectoryWalker walker;
        const QVDirectoryWalker::Result r =
            walker.walk(platform::bytesOfPath(tree.root()), [&](const QVDirectoryWalker::Item &item) {
                seen.push_back({item.relativePath.toByteArray(), item.mode, item.isPackage});
                return QVDirectoryWalker::Action::Continue;
            });
        if (result)
            *result = r;
        return seen;
    }

    testenv::TempTree tree;
};

QVSearchCriteria criteriaWithExtensions(const QVariantList &extensions)
{
    using namespace criteriakeys;
    return QVSearchCriteria::initWithSearchDict(
        {{kIsExtension, true}, {kExtensionStruct, QVariantMap{{kArray, extensions}, {kWhichItem, 0}}}});
}

} // namespace

TEST_F(IndexWalkTest, DepthFirstInByteOrderWithoutHiddenItemsOrPackageContentsOrLinks)
{
    const bool device = makeAwkwardTree();
    UnreadableFolders unreadable({"locked"});
    QVDirectoryWalker::Result result;
    const std::vector<Seen> seen = walkAll(&result);

    QList<QByteArray> expected = {"Pkg.app",
                                  "a.txt",
                                  "b \"quoted\".txt",
                                  "bad\xfe"
                                  "dir",
                                  "bad\xfe"
                                  "dir/inner.txt",
                                  "bad\xff.txt",
                                  "dev-null",
                                  "fifo",
                                  "it's.txt",
                                  "linkToDir",
                                  "linkToFile",
                                  "locked",
                                  "loop",
                                  "sub",
                                  "sub/deep.txt",
                                  "sub/up",
                                  "zero",
                                  "zz.txt"};
    if (!device)
        expected.removeOne("dev-null");
    QList<QByteArray> paths;
    for (const Seen &s : seen)
        paths.append(s.path);
    EXPECT_EQ(paths, expected);

    for (const Seen &s : seen) {
        if (s.path == "Pkg.app") {
            EXPECT_TRUE(s.isPackage && S_ISDIR(s.mode));
        } else {
            EXPECT_FALSE(s.isPackage) << s.path.constData();
        }
        const bool isLink = s.path == "zero" || s.path == "linkToDir" || s.path == "linkToFile" || s.path == "loop"
                            || s.path == "sub/up";
        EXPECT_EQ(bool(S_ISLNK(s.mode)), isLink) << s.path.constData();
    }
    EXPECT_TRUE(result.rootOpened);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.skippedFolders, 1) << "the unreadable folder, and the walk went on after it";
}

TEST_F(IndexWalkTest, AdmissionTakesOnlyRegularFilesWithUsableNames)
{
    const bool device = makeAwkwardTree();
    const QVIndexAdmission admission(QVSearchCriteria::initWithSearchDict({}));
    const std::vector<Seen> seen = walkAll();

    struct Case
    {
        QByteArray path;
        bool indexed;
    };
    const Case cases[] = {
        {"a.txt", true},
        {"it's.txt", true},
        {"sub/deep.txt", true},
        {"zz.txt", true},
        {"b \"quoted\".txt", false},
        {"bad\xff.txt", true}, // a name is bytes
        {"bad\xfe"
         "dir/inner.txt",
         true},
        {"fifo", false},
        {"zero", false},
        {"linkToFile", false},
        {"linkToDir", false},
        {"loop", false},
        {"sub/up", false},
        {"Pkg.app", false},
        {"sub", false},
        {"dev-null", false},
    };
    for (const Case &c : cases) {
        if (c.path == "dev-null" && !device)
            continue;
        const auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen &s) { return s.path == c.path; });
        ASSERT_NE(it, seen.end()) << c.path.constData();
        const QByteArray name = c.path.mid(c.path.lastIndexOf('/') + 1);
        EXPECT_EQ(admission.admitsFile(name, it->mode), c.indexed) << c.path.constData();
        EXPECT_EQ(admission.admitsPath(platform::bytesOfPath(tree.root()), at(c.path.constData())), c.indexed)
            << c.path.constData();
    }
    // Folders the walk of the index does not enter; a name that is not UTF-8 is entered.
    EXPECT_TRUE(QVIndexAdmission::descendsIntoFolder("bad\xfe"
                                                     "dir"));
    EXPECT_FALSE(QVIndexAdmission::descendsIntoFolder(".hiddenDir"));
    EXPECT_FALSE(QVIndexAdmission::descendsIntoFolder("Pkg.app"));
    EXPECT_TRUE(QVIndexAdmission::descendsIntoFolder("sub"));
}

TEST_F(IndexWalkTest, PathRuleJudgesEveryFolderBelowTheRootButNotTheRoot)
{
    // A library's root lies inside its package: that is no package ancestor.
    tree.createFile(QStringLiteral("Lib.photoslibrary/Masters/2020/a.jpg"), "a");
    tree.createFile(QStringLiteral("Lib.photoslibrary/Masters/.thumbs/t.jpg"), "t");
    tree.createFile(QStringLiteral("Lib.photoslibrary/Masters/Edit.bundle/e.jpg"), "e");
    tree.createFile(QStringLiteral("outside.jpg"), "o");
    tree.createFile(QStringLiteral("Lib.photoslibrary/Masters/2020/NOEXT"), "n");
    tree.createFile(QStringLiteral("Lib.photoslibrary/Masters/2020/b.JPG"), "b");
    tree.createFile(QStringLiteral("Lib.photoslibrary/Masters/2020/c.png"), "c");
    const QString root = tree.path(QStringLiteral("Lib.photoslibrary/Masters"));

    const QVIndexAdmission all(QVSearchCriteria::initWithSearchDict({}));
    const QVIndexAdmission jpgOnly(criteriaWithExtensions({QStringLiteral("jpg")}));
    struct Case
    {
        QString path;
        bool any;
        bool jpg;
    };
    const Case cases[] = {
        {root + QStringLiteral("/2020/a.jpg"), true, true},
        {root + QStringLiteral("/2020/b.JPG"), true, true}, // the filter ignores case
        {root + QStringLiteral("/2020/NOEXT"), true, false},
        {root + QStringLiteral("/2020/c.png"), true, false},
        {root + QStringLiteral("/.thumbs/t.jpg"), false, false},
        {root + QStringLiteral("/Edit.bundle/e.jpg"), false, false},
        {root + QStringLiteral("/2020"), false, false}, // a folder
        {root + QStringLiteral("/2020/gone.jpg"), false, false},
        {root + QStringLiteral("/../../outside.jpg"), false, false},
        {tree.path(QStringLiteral("outside.jpg")), false, false},
        {root + QStringLiteral("x/2020/a.jpg"), false, false}, // a sibling whose name starts alike
        {root, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(all.admitsPath(root, c.path), c.any) << qPrintable(c.path);
        EXPECT_EQ(jpgOnly.admitsPath(root, c.path), c.jpg) << qPrintable(c.path);
    }
    EXPECT_TRUE(QVIndexerCntrl::extensionIsSame(QStringLiteral("JPG"), criteriaWithExtensions({QStringLiteral("jpg")})));
    EXPECT_FALSE(QVIndexerCntrl::extensionIsSame(QString(), criteriaWithExtensions({QStringLiteral("jpg")})));
}

TEST_F(IndexWalkTest, VisitorSkipsAFolderOrStopsTheWalk)
{
    tree.createFile(QStringLiteral("a/1.txt"));
    tree.createFile(QStringLiteral("b/2.txt"));
    tree.createFile(QStringLiteral("c/3.txt"));
    QVDirectoryWalker walker;
    QList<QByteArray> seen;
    const QVDirectoryWalker::Result result =
        walker.walk(platform::bytesOfPath(tree.root()), [&](const QVDirectoryWalker::Item &item) {
            seen.append(item.relativePath.toByteArray());
            if (item.relativePath == "a")
                return QVDirectoryWalker::Action::SkipDescendants;
            if (item.relativePath == "b/2.txt")
                return QVDirectoryWalker::Action::Stop;
            return QVDirectoryWalker::Action::Continue;
        });
    EXPECT_EQ(seen, (QList<QByteArray>{"a", "b", "b/2.txt"}));
    EXPECT_TRUE(result.stopped);
}

TEST_F(IndexWalkTest, MissingOrUnreadableRootWalksNothing)
{
    QVDirectoryWalker walker;
    int items = 0;
    const auto count = [&](const QVDirectoryWalker::Item &) {
        ++items;
        return QVDirectoryWalker::Action::Continue;
    };
    EXPECT_FALSE(walker.walk(platform::bytesOfPath(tree.path(QStringLiteral("gone"))), count).rootOpened);
    tree.createFile(QStringLiteral("file"), "x");
    EXPECT_FALSE(walker.walk(platform::bytesOfPath(tree.path(QStringLiteral("file"))), count).rootOpened);
    EXPECT_EQ(items, 0);
}

// ---- The walk ahead ------------------------------------------------------------

namespace {

struct Visited
{
    QByteArray path;
    mode_t mode;
    quint64 size;
    qint64 modifiedNs;
    bool isPackage;
    bool operator==(const Visited &o) const
    {
        return path == o.path && mode == o.mode && size == o.size && modifiedNs == o.modifiedNs
               && isPackage == o.isPackage;
    }
};

// The index's visitor: folders the admission does not enter are skipped.
// stopAt: the relative path at which the visitor stops; skip: a folder it
// skips although it could be entered.
std::vector<Visited> visitAll(const QByteArray &root, int threads, QVDirectoryWalker::Result *result,
                              const QByteArray &stopAt = {}, const QByteArray &skip = {})
{
    std::vector<Visited> seen;
    const auto visit = [&](const QVDirectoryWalker::Item &item) {
        seen.push_back({item.relativePath.toByteArray(), item.mode, item.size,
                        qint64(item.modified.tv_sec) * 1000000000 + item.modified.tv_nsec, item.isPackage});
        if (item.relativePath == stopAt)
            return QVDirectoryWalker::Action::Stop;
        if (item.isDirectory() && (!QVIndexAdmission::descendsIntoFolder(item.name) || item.relativePath == skip))
            return QVDirectoryWalker::Action::SkipDescendants;
        return QVDirectoryWalker::Action::Continue;
    };
    QVDirectoryWalker walker;
    *result = threads == 0 ? walker.walk(root, visit)
                           : walker.walkAhead(
                               root, visit,
                               [](QByteArrayView name) { return QVIndexAdmission::descendsIntoFolder(name); }, threads);
    return seen;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

// Read ahead by other threads, the folders still reach the visitor in the
// walk's order with the same items, and the same folders are skipped; the
// tree is wide enough that reading stops and waits for the visitor.
TEST_F(IndexWalkTest, WalkAheadVisitsWhatTheWalkVisitsInTheSameOrder)
{
    makeAwkwardTree();
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 10; ++j)
            tree.createFile(QStringLiteral("wide/d%1/e%2/f.txt").arg(i).arg(j), QByteArray::number(i * j));
    }
    tree.createFile(QStringLiteral("deep/1/2/3/4/5/6/7/8/9/last.txt"), "deep");
    UnreadableFolders unreadable({"locked", "e3"});
    const QByteArray root = platform::bytesOfPath(tree.root());
    QVDirectoryWalker::Result expectedResult;
    const std::vector<Visited> expected = visitAll(root, 0, &expectedResult);
    ASSERT_GT(expected.size(), 800u); // 440 folders: more than are read ahead
    EXPECT_EQ(expectedResult.skippedFolders, 41);
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        const int descriptors = openDescriptors();
        QVDirectoryWalker::Result result;
        const std::vector<Visited> seen = visitAll(root, threads, &result);
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], expected[i])
                << i << ' ' << seen[i].path.constData() << " / " << expected[i].path.constData();
        EXPECT_TRUE(result.rootOpened);
        EXPECT_FALSE(result.stopped);
        EXPECT_EQ(result.skippedFolders, expectedResult.skippedFolders);
        EXPECT_EQ(result.skippedItems, expectedResult.skippedItems);
        EXPECT_EQ(openDescriptors(), descriptors) << "every folder read ahead is closed again";
    }
    QVDirectoryWalker walker;
    const auto none = [](const QVDirectoryWalker::Item &) { return QVDirectoryWalker::Action::Continue; };
    const auto all = [](QByteArrayView) { return true; };
    EXPECT_FALSE(walker.walkAhead(platform::bytesOfPath(tree.path(QStringLiteral("gone"))), none, all, 4).rootOpened);
}

TEST_F(IndexWalkTest, WalkAheadDropsWhatTheVisitorSkipsAndEndsAtAStop)
{
    for (int i = 0; i < 300; ++i)
        tree.createFile(QStringLiteral("a/%1/x.txt").arg(i, 3, 10, QLatin1Char('0')));
    tree.createFile(QStringLiteral("b/1.txt"));
    tree.createFile(QStringLiteral("b/2.txt"));
    tree.createFile(QStringLiteral("c/3.txt"));
    const QByteArray root = platform::bytesOfPath(tree.root());
    for (int threads : {0, 1, 4}) {
        SCOPED_TRACE(threads);
        const int descriptors = openDescriptors();
        QVDirectoryWalker::Result result;
        const std::vector<Visited> seen = visitAll(root, threads, &result, "b/2.txt", "a");
        QList<QByteArray> paths;
        for (const Visited &v : seen)
            paths.append(v.path);
        EXPECT_EQ(paths, (QList<QByteArray>{"a", "b", "b/1.txt", "b/2.txt"}));
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

// A tree past PATH_MAX and down to the depth bound: the walk ahead sees what
// the walk sees, the folder at the bound is reported but not entered, and
// every descriptor is closed again.
TEST_F(IndexWalkTest, WalkAndWalkAheadAgreeOnATreeDeeperThanPathMaxAndStopAtTheDepthBound)
{
    const QString deepRoot = tree.createDir(QStringLiteral("deep"));
    {
        const int top = ::open(platform::bytesOfPath(deepRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(top, 0);
        const std::string longName(100, 'y');
        const int wide = makeChain(top, longName.c_str(), 60); // 6,060 bytes
        ASSERT_GE(wide, 0);
        EXPECT_TRUE(writeAt(wide, "far.txt", "far"));
        ::close(wide);
        // deep/d/... : kMaxDepth - 1 levels below the root, then one more.
        const int almost = makeChain(top, "d", QVDirectoryWalker::kMaxDepth - 2);
        ::close(top);
        ASSERT_GE(almost, 0);
        EXPECT_TRUE(writeAt(almost, "reached.txt", "r"));
        const int last = makeChain(almost, "d", 1);
        ::close(almost);
        ASSERT_GE(last, 0);
        EXPECT_TRUE(writeAt(last, "beyond.txt", "b"));
        ::close(last);
    }
    const QByteArray root = platform::bytesOfPath(tree.root());
    QVDirectoryWalker::Result expectedResult;
    const std::vector<Visited> expected = visitAll(root, 0, &expectedResult);
    EXPECT_EQ(expectedResult.tooDeep.count, 1);
    EXPECT_TRUE(expectedResult.tooDeep.example.endsWith("/d/d"));
    EXPECT_EQ(expectedResult.unreadableFolders.count, 0);
    EXPECT_EQ(expectedResult.unreadableItems.count, 0);
    const auto has = [](const std::vector<Visited> &seen, const char *end) {
        return std::any_of(seen.begin(), seen.end(), [end](const Visited &v) { return v.path.endsWith(end); });
    };
    EXPECT_TRUE(has(expected, "/far.txt"));
    EXPECT_TRUE(has(expected, "/reached.txt"));
    EXPECT_FALSE(has(expected, "/beyond.txt"));
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        const int descriptors = openDescriptors();
        QVDirectoryWalker::Result result;
        const std::vector<Visited> seen = visitAll(root, threads, &result);
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); ++i)
            ASSERT_EQ(seen[i], expected[i]) << i;
        EXPECT_EQ(result.tooDeep.count, 1);
        EXPECT_EQ(result.tooDeep.example, expectedResult.tooDeep.example);
        EXPECT_EQ(openDescriptors(), descriptors);
    }
    emptyFolder(deepRoot);
}
