/*
 * Checks the conversion between real paths and the key form, in which a path on the startup volume
 * is written below "/Volumes/" and that volume's name, while a path already on a named volume
 * stays as it is. The volume name is process-wide state read during conversion, so a test sets it
 * before asking for a key and the fixture clears it afterwards. The table covers the forward
 * direction; later tests cover prefix matching, the way back, URLs and slashes in names.
 */
#include "library/QVFilesUtilities.h"

#include <gtest/gtest.h>

namespace {

class AbsolutePathFormTest : public testing::Test
{
protected:
    // An empty name brings back the default, "Root". Without this reset the last name of the table
    // would leak into tests that expect the default.
    void TearDown() override { setDefaultVolumeNameForTesting(QString()); }
    QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
};

struct KeyCase
{
    // Startup volume name set for the row; the empty one yields keys below "/Volumes/Root".
    const char *volume;
    const char *path;
    const char *key;
};

} // namespace

TEST_F(AbsolutePathFormTest, KeyFormTable)
{
    // "/VolumesArchive/x" shows that the prefix has to end at a component boundary, and "A/B"
    // becomes "A:B" because a slash in the name would add a path level.
    const KeyCase cases[] = {
        {"Main", "/", "/Volumes/Main"},
        {"Main", "/Users/ann/Pictures", "/Volumes/Main/Users/ann/Pictures"},
        {"Main", "/Volumes/Backup/Photos", "/Volumes/Backup/Photos"},
        {"Main", "/Volumes", "/Volumes"},
        {"Main", "/VolumesArchive/x", "/Volumes/Main/VolumesArchive/x"},
        // A deeper folder named "Volumes..." is no volume: the path is still keyed,
        // so it matches the keys of the folders above it (an excluded folder).
        {"Main", "/Users/ann/Volumes/old", "/Volumes/Main/Users/ann/Volumes/old"},
        {"Main", "/Users/ann/Photos/Volumes of X/a.jpg", "/Volumes/Main/Users/ann/Photos/Volumes of X/a.jpg"},
        {"Main", "", ""},
        {"Main", "x", "/Volumes/Main"},
        {"Main", "ab", "/Volumes/Mainab"},
        {"A/B", "/home", "/Volumes/A:B/home"},
        {"", "/home/ann/r\u00e9sum\u00e9 \"%@\" %1", "/Volumes/Root/home/ann/r\u00e9sum\u00e9 \"%@\" %1"},
    };
    for (const auto &c : cases) {
        setDefaultVolumeNameForTesting(QString::fromUtf8(c.volume));
        const QString key = fu->setAbsolutePath(QString::fromUtf8(c.path));
        EXPECT_EQ(key, QString::fromUtf8(c.key)) << c.volume << " " << c.path;
        // Holds because a key begins with "/Volumes/" and so counts as already being on a named
        // volume.
        EXPECT_EQ(fu->setAbsolutePath(key), key) << "applying twice changes nothing: " << c.path;
    }
}

TEST_F(AbsolutePathFormTest, KeyOfAFileStartsWithTheKeyOfItsFolder)
{
    // Exclusions and sources are matched by key prefix; a deeper folder named
    // "Volumes" must not break that.
    const QString folder = fu->setAbsolutePath(QStringLiteral("/home/ann/Photos"));
    const QString file = fu->setAbsolutePath(QStringLiteral("/home/ann/Photos/Volumes/a.jpg"));
    EXPECT_TRUE(file.startsWith(folder + QLatin1Char('/'))) << qPrintable(file);
}

TEST_F(AbsolutePathFormTest, DefaultNameIsTheStableKeyRoot)
{
    EXPECT_EQ(DefaultVolumeName(), QStringLiteral("Root"));
    EXPECT_EQ(fu->setAbsolutePath(QStringLiteral("/tmp/a")), QStringLiteral("/Volumes/Root/tmp/a"));
}

TEST_F(AbsolutePathFormTest, InverseGivesTheRealPathBack)
{
    // The trailing slash of "/home/ann/Pictures/" has to survive both conversions.
    const char *paths[] = {"/", "/tmp/a", "/home/ann/Pictures/", "/media/ann/USB/x", "/home/ann/Volumes of X/y"};
    for (const char *p : paths) {
        const QString path = QString::fromUtf8(p);
        EXPECT_EQ(fu->fileSystemPathFromKeyForm(fu->setAbsolutePath(path)), path) << p;
    }
    // Not a key of the startup volume: answered as it is.
    EXPECT_EQ(fu->fileSystemPathFromKeyForm(QStringLiteral("/Volumes/RootBackup/x")),
              QStringLiteral("/Volumes/RootBackup/x"));
    // "Volumes" deeper in a path does not make it a key. Below, the same path goes through its key
    // and must come back unchanged.
    EXPECT_EQ(fu->fileSystemPathFromKeyForm(QStringLiteral("/home/ann/Volumes/x")),
              QStringLiteral("/home/ann/Volumes/x"));
    EXPECT_EQ(fu->fileSystemPathFromKeyForm(fu->setAbsolutePath(QStringLiteral("/home/ann/Volumes/x"))),
              QStringLiteral("/home/ann/Volumes/x"));
    EXPECT_EQ(fu->fileSystemPathFromKeyForm(QString()), QString());
}

TEST_F(AbsolutePathFormTest, UrlForms)
{
    EXPECT_TRUE(fu->setAbsoluteURL(QUrl()).isEmpty());
    // A URL on another volume is left alone, while "/tmp/a b" gains the volume prefix and keeps
    // its space unescaped in the local path.
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/Volumes/Backup/a b"));
    EXPECT_EQ(fu->setAbsoluteURL(other), other);
    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/a b"));
    EXPECT_EQ(fu->setAbsoluteURL(local).toLocalFile(), QStringLiteral("/Volumes/Root/tmp/a b"));
    EXPECT_EQ(fu->fileSystemURLFromKeyForm(fu->setAbsoluteURL(local)), local);
}

TEST_F(AbsolutePathFormTest, SlashesInNamesAreCounted)
{
    // Starting at 99 shows that the count is written by the call; the second call must likewise
    // overwrite the 2 with 0.
    quint16 count = 99;
    EXPECT_EQ(fu->removeSlashesFromFileSystemName(QStringLiteral("a/b/c"), &count), QStringLiteral("a:b:c"));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fu->removeSlashesFromFileSystemName(QStringLiteral("abc"), &count), QStringLiteral("abc"));
    EXPECT_EQ(count, 0);
}
