/*
 * Tests the clean-up that deletes files listed in the settings for removal. Each test writes such
 * a list, runs the removal and checks three things: how many files went, what is still on disk and
 * what is left in the stored list. The lists mix entries that may be deleted with paths that only
 * look like it, through links, dots, similar names or wrong types. Files held by a running job are
 * the exception to the emptied list: they stay both on disk and listed.
 */
#include "SourceTestSupport.h"

#include "platform/PathComponents.h"
#include "platform/settings/AppPaths.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/model/QVStaleDatabases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace sourcetest;

namespace {

const QString kToRemove = sourcekeys::kDatabasePathToRemove;

class StaleDatabasesTest : public SourcesTest
{
protected:
    // The base has to run first: it sets up the tree and the folders that the paths here are taken
    // from.
    void SetUp() override
    {
        SourcesTest::SetUp();
        databases = platform::databasesFolder();
        ASSERT_TRUE(QDir().mkpath(databases + QStringLiteral("/home/u/Pictures")));
        outside = tree.createDir(QStringLiteral("outside"));
    }

    // Makes a file below the databases folder, with its parent folders, and returns its absolute
    // path. The text only has to be some content; the tests look at whether the file exists.
    QString inDatabases(const QString &relative, const QByteArray &data = "SQLite format 3")
    {
        const QString path = databases + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }

    // QFileInfo::exists() follows links and is false for one whose target is gone, so links are
    // asked for separately. Otherwise a deleted target would look like a deleted link.
    static bool exists(const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

    QString databases;
    QString outside;
};

} // namespace

// Of fourteen listed values only two may be deleted. The others each break one condition: in use,
// wrong suffix, a folder, a link, outside the databases folder, not absolute, missing, or no text
// at all.
TEST_F(StaleDatabasesTest, DeletesOnlyStaleDatabasesOfOurOwnAndEmptiesTheList)
{
    const QString stale = inDatabases(QStringLiteral("home/u/Pictures/Photos1734567890.123456.vdb"));
    const QString removedSource = inDatabases(QStringLiteral("home/u/Old-0123456789ab.vdb"));
    const QString used = inDatabases(QStringLiteral("home/u/Pictures/Photos-abcdefabcdef.vdb"));
    const QString notADatabase = inDatabases(QStringLiteral("home/u/notes.txt"));
    // A folder whose name ends like a database; the name alone must not be enough.
    const QString folder = databases + QStringLiteral("/home/u/Folder.vdb");
    QDir().mkpath(folder + QStringLiteral("/inside"));
    const QString outsideFile = tree.createFile(QStringLiteral("outside/Other.vdb"), "user data");
    const QString link = databases + QStringLiteral("/home/u/Link.vdb");
    ASSERT_TRUE(QFile::link(outsideFile, link));
    const QString linkedFolder = databases + QStringLiteral("/home/u/Linked");
    ASSERT_TRUE(QFile::link(outside, linkedFolder));
    // As text this path is inside the databases folder, but the linked folder leads it to
    // outside/Other.vdb, which is the user's file.
    const QString throughLink = linkedFolder + QStringLiteral("/Other.vdb");
    // Starts with the databases folder as text, but the two ".." steps lead out of it. The file is
    // created at the cleaned path, so a deletion there would be noticed.
    const QString dotDot = databases + QStringLiteral("/../../outside-by-dots.vdb");
    const QString dotDotTarget = platform::cleanAbsolutePath(dotDot);
    QFile(dotDotTarget).open(QIODevice::WriteOnly);
    const QString neighbour = platform::applicationSupportFolder() + QStringLiteral("/DatabasesOld/x.vdb");
    QDir().mkpath(QFileInfo(neighbour).path());
    QFile(neighbour).open(QIODevice::WriteOnly);
    // Names the same file as the first entry, but without a root, so it does not count as a path
    // to delete.
    const QString relative = QStringLiteral("home/u/Pictures/Photos1734567890.123456.vdb");

    const QVariantList listed = {stale,
                                 removedSource,
                                 used,
                                 notADatabase,
                                 folder,
                                 outsideFile,
                                 link,
                                 throughLink,
                                 dotDot,
                                 neighbour,
                                 relative,
                                 QStringLiteral(""),
                                 databases + QStringLiteral("/missing.vdb"),
                                 17};
    QVariantMap entry = newEntry(tree.createDir(QStringLiteral("Source")));
    // A source still uses this database, which keeps it although its path and name would allow the
    // deletion.
    entry.insert(sourcekeys::kDatabasePath, used);
    writeStoredSettings({{kFoldersToObserve, QVariantList{entry}}, {kToRemove, listed}});

    // Counts files really deleted: the missing one and the refused ones add nothing.
    EXPECT_EQ(QVStaleDatabases::removeDatabasees(), 2);

    EXPECT_FALSE(exists(stale));
    EXPECT_FALSE(exists(removedSource));
    for (const QString &kept : {used, notADatabase, folder, outsideFile, link, throughLink, dotDotTarget, neighbour}) {
        SCOPED_TRACE(kept.toStdString());
        EXPECT_TRUE(exists(kept));
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link itself stays too";
    // Refused entries leave the list too, so they are not tried again at the next run.
    EXPECT_EQ(storedValue(kToRemove).toList(), QVariantList());
    EXPECT_EQ(storedValue(kFoldersToObserve).toList(), QVariantList{entry});
}

// Checks the path test by itself, with the databases folder passed in.
TEST_F(StaleDatabasesTest, TheDeletionTestComparesWholeCleanedComponents)
{
    const QString file = inDatabases(QStringLiteral("a/b.vdb"));
    struct Case
    {
        QString path;
        bool deletable;
    };
    // Paths are cleaned first, so "//a/./b.vdb" and "/a/../a/b.vdb" both become "/a/b.vdb" and
    // pass. The suffix must be in lower case with a name before it, and the folder's own path with
    // ".vdb" added is a neighbour, not something inside.
    const Case cases[] = {
        {file, true},
        {databases + QStringLiteral("//a/./b.vdb"), true},
        {databases + QStringLiteral("/a/../a/b.vdb"), true},
        {databases + QStringLiteral("/a/b.VDB"), false},
        {databases + QStringLiteral("/a/.vdb"), false},
        {databases + QStringLiteral(".vdb"), false},
        {databases, false},
        {QStringLiteral("a/b.vdb"), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QVStaleDatabases::isDeletableDatabasePath(c.path, databases), c.deletable) << c.path.toStdString();
    // A support folder that is itself reached through a link (a linked ~/.local/share) still works.
    const QString linkToDatabases = tree.path(QStringLiteral("dblink"));
    ASSERT_TRUE(QFile::link(databases, linkToDatabases));
    EXPECT_TRUE(QVStaleDatabases::isDeletableDatabasePath(linkToDatabases + QStringLiteral("/a/b.vdb"), linkToDatabases));
}

// Two holds and one release leave one hold, so the first run deletes only the other file. After
// the second release the next run deletes the copy as well.
TEST_F(StaleDatabasesTest, AnOldCopyThatAnIndexJobHoldsStaysListedAndOnDisk)
{
    const QString copy = inDatabases(QStringLiteral("home/u/Pictures/Photos1734567890.123456.vdb"));
    const QString other = inDatabases(QStringLiteral("home/u/Pictures/Photos1734567899.000001.vdb"));
    writeStoredSettings({{kToRemove, QVariantList{copy, other}}});
    QVStaleDatabases::holdDatabasePath(copy);
    QVStaleDatabases::holdDatabasePath(copy);
    QVStaleDatabases::releaseDatabasePath(copy);
    EXPECT_TRUE(QVStaleDatabases::isDatabasePathHeld(copy)) << "holds are counted";

    EXPECT_EQ(QVStaleDatabases::removeDatabasees(), 1);
    EXPECT_TRUE(exists(copy));
    EXPECT_FALSE(exists(other));
    // The held path stays in the list, since it is the only record that the file is still to be
    // deleted.
    EXPECT_EQ(storedValue(kToRemove).toList(), QVariantList{copy});

    QVStaleDatabases::releaseDatabasePath(copy);
    EXPECT_FALSE(QVStaleDatabases::isDatabasePathHeld(copy));
    EXPECT_EQ(QVStaleDatabases::removeDatabasees(), 1);
    EXPECT_FALSE(exists(copy));
    EXPECT_EQ(storedValue(kToRemove).toList(), QVariantList());
}

// A value of the wrong type is neither read as a path nor overwritten with an empty list.
TEST_F(StaleDatabasesTest, AListThatIsNotAListIsLeftAlone)
{
    writeStoredSettings({{kToRemove, QStringLiteral("/etc/passwd")}});
    EXPECT_EQ(QVStaleDatabases::removeDatabasees(), 0);
    EXPECT_EQ(storedValue(kToRemove), QVariant(QStringLiteral("/etc/passwd")));
    // The stored "/a//b.vdb" is found at index 0 when "/a/b.vdb" is asked for, so the search
    // compares cleaned paths.
    EXPECT_EQ(QVStaleDatabases::indexOfDatabasePathInArray(
                  {QVariantMap{{sourcekeys::kDatabasePath, QStringLiteral("/a//b.vdb")}}}, QStringLiteral("/a/b.vdb")),
              0);
    // INT64_MAX means not found. An element that is no map must not be taken for a match either,
    // so a caller has to test for this value before using the result as an index.
    EXPECT_EQ(QVStaleDatabases::indexOfDatabasePathInArray({QStringLiteral("x")}, QString()), INT64_MAX);
}

// Exported files may be deleted too, but under a stricter rule: a regular file directly in the
// export folder, named with digits, a point, six decimals and ".vrs".
TEST_F(StaleDatabasesTest, DeletesOnlyExportFilesOfTheirShapeInTheExportFolder)
{
    const QString exports = platform::exportFolder();
    ASSERT_TRUE(QDir().mkpath(exports + QStringLiteral("/sub")));
    const auto make = [](const QString &path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<plist/>");
        return path;
    };
    const QString exported = make(exports + QStringLiteral("/1734567890.123456.vrs"));
    const QString badName = make(exports + QStringLiteral("/notes.vrs"));
    const QString fiveDecimals = make(exports + QStringLiteral("/1734567890.12345.vrs"));
    // The name is right, but the file is one folder too deep.
    const QString deeper = make(exports + QStringLiteral("/sub/1734567890.123456.vrs"));
    const QString outsideFile = tree.createFile(QStringLiteral("outside/1734567890.654321.vrs"), "user data");
    // This link and the folder below have valid names and the right place, so only their kind
    // keeps them from being deleted.
    const QString link = exports + QStringLiteral("/1734567891.000000.vrs");
    ASSERT_TRUE(QFile::link(outsideFile, link));
    const QString folder = exports + QStringLiteral("/1734567892.000000.vrs");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Cleaned, the two ".." steps undo "sub" and the export folder itself, so the file lies beside
    // that folder.
    const QString dotDot = exports + QStringLiteral("/sub/../../1734567893.000000.vrs");
    const QString dotDotTarget = make(platform::cleanAbsolutePath(dotDot));

    const QVariantList listed = {exported, badName, fiveDecimals, deeper, outsideFile, link, folder, dotDot};
    writeStoredSettings({{kToRemove, listed}});

    EXPECT_EQ(QVStaleDatabases::removeDatabasees(), 1);
    EXPECT_FALSE(exists(exported));
    for (const QString &kept : {badName, fiveDecimals, deeper, outsideFile, link, folder, dotDotTarget}) {
        SCOPED_TRACE(kept.toStdString());
        EXPECT_TRUE(exists(kept));
    }
    // As with databases, the refused paths are dropped from the list while their files stay.
    EXPECT_EQ(storedValue(kToRemove).toList(), QVariantList());
}
