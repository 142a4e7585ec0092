/*
 * Checks how a photo or music library is recognised from its path and what follows from that. The
 * path gives an identifier and a numeric tag; the identifier then gives the kind, and path and tag
 * together give the folder to index and the path to watch. The main test runs that chain over a
 * temporary tree, and the others try tags and identifiers outside the table.
 */
#include "library/QVAppsSupport.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

namespace {

struct LibraryCase
{
    const char *path; // relative to the fixture tree
    // nullptr stands for a path that is no known library; the answer must then be a null string.
    const char *identifier;
    // -1 means no library, whereas 0 belongs to a recognised one that has nothing to index.
    qint64 tag;
    qint64 kind;
    const char *indexed; // relative folder indexed, "" for none
    const char *watched; // relative path to watch
};

} // namespace

TEST(AppsSupportTest, LibraryKindsByPath)
{
    // Of the packages, just x.photoslibrary gets a Masters folder. The others still expect a
    // Masters path, so it is derived from the name without a look at the disk.
    testenv::TempTree tree;
    tree.createDir(QStringLiteral("x.photoslibrary/Masters"));
    tree.createDir(QStringLiteral("x.aplibrary"));
    tree.createDir(QStringLiteral("x.migratedphotolibrary"));
    tree.createDir(QStringLiteral("x.photolibrary"));
    tree.createFile(QStringLiteral("x.lrcat"));
    tree.createFile(QStringLiteral("Music/iTunes Library.xml"));
    tree.createFile(QStringLiteral("OldMusic/iTunes Music Library.xml"));
    // Extensions match by exact case, so this folder is not taken for a photo package and its
    // iTunes file decides. CAPS.PHOTOSLIBRARY has no such file and stays unknown.
    tree.createFile(QStringLiteral("X.PHOTOSLIBRARY/iTunes Library.xml"));
    tree.createDir(QStringLiteral("CAPS.PHOTOSLIBRARY"));
    tree.createDir(QStringLiteral("Plain"));
    // The file lies one level too deep: just the direct children of the folder count, so "Deep" is
    // unknown.
    tree.createFile(QStringLiteral("Deep/sub/iTunes Library.xml"));
    // An extension wins over an iTunes file inside the package.
    tree.createFile(QStringLiteral("y.photoslibrary/iTunes Library.xml"));

    const LibraryCase cases[] = {
        {"x.photoslibrary", "com.apple.Photos", 1, 1, "x.photoslibrary/Masters", "x.photoslibrary/Masters"},
        {"y.photoslibrary", "com.apple.Photos", 1, 1, "y.photoslibrary/Masters", "y.photoslibrary/Masters"},
        {"x.aplibrary", "com.apple.Aperture", 2, 1, "x.aplibrary/Masters", "x.aplibrary/Masters"},
        {"x.migratedphotolibrary", "com.apple.iPhoto", 3, 1, "x.migratedphotolibrary/Masters",
         "x.migratedphotolibrary/Masters"},
        {"x.photolibrary", "com.apple.iPhoto", 3, 1, "x.photolibrary/Masters", "x.photolibrary/Masters"},
        {"x.lrcat", "com.adobe.LightroomClassicCC7", 0, 1, "", "x.lrcat"},
        {"Music", "com.apple.iTunes", 4, 2, "Music", "Music"},
        {"OldMusic", "com.apple.iTunes", 4, 2, "OldMusic", "OldMusic"},
        {"X.PHOTOSLIBRARY", "com.apple.iTunes", 4, 2, "X.PHOTOSLIBRARY", "X.PHOTOSLIBRARY"},
        {"CAPS.PHOTOSLIBRARY", nullptr, -1, 1, "", "CAPS.PHOTOSLIBRARY"},
        {"Plain", nullptr, -1, 1, "", "Plain"},
        {"Deep", nullptr, -1, 1, "", "Deep"},
    };
    QVAppsSupport *apps = QVAppsSupport::sharedControl();
    for (const auto &c : cases) {
        const QString path = tree.path(QString::fromUtf8(c.path));
        const QString identifier = apps->appIdentifierWithPath(path);
        SCOPED_TRACE(c.path);
        EXPECT_EQ(identifier, c.identifier ? QString::fromUtf8(c.identifier) : QString());
        // QString compares null and empty as equal, so nullness needs its own check.
        EXPECT_EQ(identifier.isNull(), c.identifier == nullptr);
        const qint64 tag = apps->appTagWithPath(path);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(apps->appKindWithIdentifier(identifier), c.kind);
        const QList<QUrl> indexed = apps->foldersToIndexWithPath(path, tag);
        // The first character is NUL for "", which marks a row without an indexed folder. The size
        // is asserted before first() is used, since that needs a non-empty list.
        if (*c.indexed) {
            ASSERT_EQ(indexed.size(), 1);
            EXPECT_EQ(indexed.first().toLocalFile(), tree.path(QString::fromUtf8(c.indexed)));
        } else {
            EXPECT_TRUE(indexed.isEmpty());
        }
        EXPECT_EQ(apps->pathToWatch(path, tag), tree.path(QString::fromUtf8(c.watched)));
    }
}

TEST(AppsSupportTest, TagsOutsideTheLibrariesIndexNothing)
{
    QVAppsSupport *apps = QVAppsSupport::sharedControl();
    // Values around the indexable range 1 to 4, including 0, which x.lrcat carries in the table
    // above.
    for (qint64 tag : {qint64(-1), qint64(0), qint64(5), qint64(100)})
        EXPECT_TRUE(apps->foldersToIndexWithPath(QStringLiteral("/a"), tag).isEmpty()) << tag;
    // For tags 0 and 4 the watched path is the library path itself, even though "/a/b" was not
    // created here.
    EXPECT_EQ(apps->pathToWatch(QStringLiteral("/a/b"), 0), QStringLiteral("/a/b"));
    EXPECT_EQ(apps->pathToWatch(QStringLiteral("/a/b"), 4), QStringLiteral("/a/b"));
    EXPECT_TRUE(apps->appIdentifierWithPath(QString()).isNull());
}

TEST(AppsSupportTest, KindsAndPreferenceFiles)
{
    QVAppsSupport *apps = QVAppsSupport::sharedControl();
    // A missing identifier, null or empty, falls back to kind 1, while a text outside the library
    // table gives 3.
    EXPECT_EQ(apps->appKindWithIdentifier(QString()), 1);
    EXPECT_EQ(apps->appKindWithIdentifier(QStringLiteral("")), 1);
    EXPECT_EQ(apps->appKindWithIdentifier(QStringLiteral("com.apple.Mail")), 3);
    // The path keeps its "~" unexpanded, so a caller has to expand it before opening the file.
    EXPECT_EQ(apps->appPreferencesPathWithIdentifier(QStringLiteral("com.apple.iTunes")),
              QStringLiteral("~/Library/Preferences/com.apple.iApps.plist"));
    EXPECT_EQ(apps->appPreferencesPathWithIdentifier(QStringLiteral("org.other")), QString());
}
