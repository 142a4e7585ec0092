// Loading a photo library: the container tree and the photos handed over,
// made from a library package and database that the test writes.
#include "library/SystemUtilities.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/interface/QVImageCatalog.h"
#include "library/libraries/QVBRPhotosSupport.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QVPhotosLibrary.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/files/Bookmark.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/scripting/RecordingScriptRunner.h"
#include "platform/settings/PropertyList.h"
#include "platform/threads/MainThread.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

namespace {

// One string of several statements, which sqlite3_exec runs in turn. The modelId columns are
// integer primary keys, so SQLite numbers the rows itself and the tests leave them out of their
// inserts.
const char *const kSchema =
    "CREATE TABLE RKVersion (modelId INTEGER PRIMARY KEY, uuid TEXT, masterUuid TEXT, isInTrash INTEGER);"
    "CREATE TABLE RKMaster (modelId INTEGER PRIMARY KEY, uuid TEXT, imagePath TEXT, isInTrash INTEGER);"
    "CREATE TABLE RKAlbum (modelId INTEGER PRIMARY KEY, uuid TEXT, name TEXT, albumType INTEGER);"
    "CREATE TABLE RKCustomSortOrder (modelId INTEGER PRIMARY KEY, containerUuid TEXT, objectUuid TEXT);";

using Containers = QVBRPhotosSupport::Containers;

// Each test gets its own library package, Trip.photoslibrary, with a Masters folder and a still
// empty database folder. makeDatabase() fills it, then read() takes the container tree directly,
// while posted() takes the photos by way of the notification. The finder, the alert presenter and
// the apps support are shared by the whole process, so TearDown puts them back.
class PhotosLibraryLoadingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        library = tree.createDir(QStringLiteral("Trip.photoslibrary"));
        tree.createDir(QStringLiteral("Trip.photoslibrary/database"));
        masters = tree.createDir(QStringLiteral("Trip.photoslibrary/Masters"));
        database = library + QStringLiteral("/database/Photos.db");
        // Leave to quit an application, given in one test, must not count in the next, so the
        // shared state is reset on both sides of a test.
        QVBRAppsSupport::sharedControl()->resetForTesting();
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
    }
    void TearDown() override
    {
        setProcessFinder({});
        platform::setCurrentAlertPresenter(previousAlerts);
        QVBRAppsSupport::sharedControl()->resetForTesting();
    }

    // Runs the SQL on a connection of its own and closes it again, so no handle is left on the
    // database when the code under test opens it. sqlite3_open creates the file if there is none.
    int exec(const QString &sql)
    {
        sqlite3 *db = nullptr;
        int rc = sqlite3_open(platform::bytesOfPath(database).constData(), &db);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
        // Closed after a failed open too, since SQLite usually hands out a handle even then.
        sqlite3_close(db);
        return rc;
    }
    // Works once per database, as creating the tables a second time would fail. A failed ASSERT
    // here leaves only this helper and not the test that called it.
    void makeDatabase(const QString &rows) { ASSERT_EQ(exec(QString::fromLatin1(kSchema) + rows), SQLITE_OK); }

    // Only a null path means the test's own library. An empty but non-null path is passed on as it
    // is.
    Containers read(const QString &path = QString()) const
    {
        return QVBRPhotosSupport::sharedControl()->collectionsSource(path.isNull() ? library : path);
    }

    // The items posted by itemsInfoWithItemLibraryPath, as "uuid path project".
    QStringList posted(const QString &path = QString())
    {
        QStringList out;
        bool came = false;
        // Its address serves as the notification object, so the observer hears only the answer to
        // this very call.
        const int object = 0;
        platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
        const platform::ObserverToken token =
            center.addObserver(kAppSupporItemsDidload, platform::NotificationObject(static_cast<const void *>(&object)),
                               [&](const platform::Notification &notification) {
                                   // Kept apart from the list, because an empty list that was
                                   // posted and no post at all would otherwise look the same.
                                   came = true;
                                   EXPECT_TRUE(notification.userInfo().contains(kAppItems));
                                   for (const QVariant &value : notification.userInfo().value(kAppItems).toList())
                                       out << describe(*platform::sharedFromVariant<QVPhotosItem>(value));
                               });
        // The notification has to arrive during this call: the observer is removed on the next
        // line and the flag checked right after.
        QVBRPhotosSupport::sharedControl()->itemsInfoWithItemLibraryPath(
            path.isNull() ? library : path, platform::NotificationObject(static_cast<const void *>(&object)));
        // The observer writes to locals of this function through references, so it must not stay
        // registered after the return.
        center.removeObserver(token);
        EXPECT_TRUE(came) << "posted before returning";
        return out;
    }

    QString describe(const QVPhotosItem &item) const
    {
        QString path = item.url().toLocalFile();
        // Paths inside the package are shortened, with one more character cut for the slash: what
        // follows Trip.photoslibrary/ remains, such as Masters/2020/a.jpg. A file elsewhere keeps
        // its full path, so the two kinds can be told apart in the expected lists.
        if (path.startsWith(library))
            path = path.mid(library.size() + 1);
        // The project is added with its space only if there is one, so a photo in no album ends
        // with its path.
        return item.itemID() + QLatin1Char(' ') + path
               + (item.projectID().isEmpty() ? QString() : QLatin1Char(' ') + item.projectID());
    }

    testenv::TempTree tree;
    QString library;
    QString masters;
    QString database;
    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    // What was current before SetUp, kept so that TearDown can restore it.
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
};

// "title: uuid uuid" per album of the list container.
QStringList albumsOf(const Containers &tree)
{
    QStringList out;
    if (tree.empty())
        return out;
    // The root holds two children in a fixed order: all photos at 0 and the list of albums at 1.
    const auto &list = tree.front()->containers().at(1);
    for (const auto &album : list->containers()) {
        QStringList uuids;
        for (const QVariant &value : album->itemsToSearch())
            uuids << platform::sharedFromVariant<QVPhotosItem>(value)->itemID();
        out << album->title() + QStringLiteral(": ") + uuids.join(QLatin1Char(' '));
    }
    return out;
}

// The current folder belongs to the whole process. The destructor restores it even when a failed
// assertion leaves the scope early.
struct CwdGuard
{
    explicit CwdGuard(const QString &to) : before(QDir::currentPath()) { QDir::setCurrent(to); }
    ~CwdGuard() { QDir::setCurrent(before); }
    QString before;
};

} // namespace

TEST_F(PhotosLibraryLoadingTest, BuildsTheTreeOfAlbumsAndAllPhotos)
{
    // Four photos cover the cases: v1 and v2 are in the album "al", v3 is in none, and v4 has an
    // empty image path and is the only entry of the album "empty".
    makeDatabase(QStringLiteral(
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', '2020/a.jpg', 0), ('m2', '2020/b.jpg', 0),"
        " ('m3', '2020/c.jpg', 0), ('m4', '', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0), ('v2', 'm2', 0), ('v3', 'm3', 0),"
        " ('v4', 'm4', 0);"
        "INSERT INTO RKAlbum (uuid, name, albumType) VALUES ('al', 'Paris - 2019', 1), ('empty', 'Nothing', 1);"
        "INSERT INTO RKCustomSortOrder (containerUuid, objectUuid) VALUES ('al', 'v1'), ('al', 'v2'), ('empty', 'v4');"));
    const Containers tree = read();
    ASSERT_EQ(tree.size(), 1u);
    const auto &root = tree.front();
    EXPECT_TRUE(root->isParent());
    ASSERT_EQ(root->containers().size(), 2u);
    const auto &all = root->containers()[0];
    const auto &list = root->containers()[1];
    EXPECT_TRUE(all->isAllItems());
    EXPECT_EQ(all->tickStatus(), 1);
    // v1, v2 and v3; v4 has no path and so gives no item.
    EXPECT_EQ(all->itemsToSearchCount(), 3u);
    EXPECT_TRUE(list->isParent());
    // The album whose only child has no image path is left out and not counted.
    EXPECT_EQ(list->itemsToSearchCount(), 2u);
    // Each title ends with the number of its photos. Within Paris v2 comes before v1, although v1
    // was inserted first. v3, which no album claims, is gathered in a last container of its own.
    EXPECT_EQ(albumsOf(tree),
              (QStringList{QStringLiteral("Paris - 2019 - (2): v2 v1"), QStringLiteral("Photos in No Album - (1): v3")}));
    // The all-photos list and the album list show the album picture, each album the photos one.
    EXPECT_EQ(all->image(), QStringLiteral("SidebarAlbum"));
    EXPECT_EQ(list->image(), QStringLiteral("SidebarAlbum"));
    for (const auto &album : list->containers())
        EXPECT_EQ(album->image(), QStringLiteral("SidebarPhotos"));
    EXPECT_FALSE(QVImageCatalog::imageNamed(all->image()).isNull());
    EXPECT_FALSE(QVImageCatalog::imageNamed(list->containers()[0]->image()).isNull());
    EXPECT_TRUE(root->image().isEmpty());
    // The part of the title before the first " - ", so both "2019" and the count "(2)" fall away.
    EXPECT_EQ(list->containers()[0]->pathName(), QStringLiteral("Paris"));
    EXPECT_EQ(list->containers()[0]->parentCollection(), list);
    // The project ID is the album's uuid from the database, not its name.
    EXPECT_EQ(std::static_pointer_cast<QVPhotosLibrary>(list->containers()[0])->projectID(), QStringLiteral("al"));
    // One shared item in the album and in all photos.
    EXPECT_EQ(platform::sharedFromVariant<QVPhotosItem>(list->containers()[0]->itemsToSearch().at(0)).get(),
              platform::sharedFromVariant<QVPhotosItem>(all->itemsToSearch().at(0)).get());

    // The photos are posted album by album in the order of the tree, each once. v3 has no project,
    // because the container for photos in no album stands for no database row.
    EXPECT_EQ(posted(),
              (QStringList{QStringLiteral("v2 Masters/2020/b.jpg al"), QStringLiteral("v1 Masters/2020/a.jpg al"),
                           QStringLiteral("v3 Masters/2020/c.jpg")}));
}

// Three kinds of image path: v1 is relative, v2 is absolute and exists, v3 is absolute and does
// not exist.
TEST_F(PhotosLibraryLoadingTest, ImagePathsResolveInsideMastersOrAsReferencedFiles)
{
    const QString referenced = tree.createFile(QStringLiteral("Elsewhere/ref.jpg"), "R");
    makeDatabase(
        QStringLiteral(
            "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', '2020/a.jpg', 0), ('m2', '%1', 0),"
            " ('m3', '/nowhere/gone.jpg', 0);"
            "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0), ('v2', 'm2', 0), ('v3', 'm3', 0);")
            .arg(referenced));
    // A stray file at the relative path in the current folder does not win over Masters.
    const QString stray = tree.createDir(QStringLiteral("cwd"));
    // Has the same relative path as v1, so a lookup that started from the current folder would
    // find this file.
    tree.createFile(QStringLiteral("cwd/2020/a.jpg"), "stray");
    {
        CwdGuard cwd(stray);
        // An absolute path that leads to no file is taken as relative to Masters:
        // /nowhere/gone.jpg becomes Masters/nowhere/gone.jpg. The result isn't checked for
        // existence, as neither that file nor 2020/a.jpg was ever created there.
        EXPECT_EQ(posted(), (QStringList{QStringLiteral("v1 Masters/2020/a.jpg"), QStringLiteral("v2 ") + referenced,
                                         QStringLiteral("v3 Masters/nowhere/gone.jpg")}));
    }
    // Without Masters: relative paths are skipped, a referenced file is kept.
    ASSERT_TRUE(QDir(masters).removeRecursively());
    // v1 and v3 both depended on Masters and drop out, while v2 never needed it.
    EXPECT_EQ(posted(), QStringList{QStringLiteral("v2 ") + referenced});
}

TEST_F(PhotosLibraryLoadingTest, NothingReadableGivesAnEmptyListPostedAtOnce)
{
    const struct
    {
        const char *name;
        QByteArray database; // empty: no file
    } cases[] = {
        {"no database", QByteArray()},
        {"random bytes", QByteArray(4096, '\x5a')},
        {"no tables", QByteArray("SQLite format 3")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the round before, so that a case with no bytes really runs without a
        // database.
        QFile::remove(database);
        if (!c.database.isEmpty()) {
            QFile file(database);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.database);
        }
        EXPECT_TRUE(read().empty());
        // posted() also checks that a notification came, so a library that can't be read still
        // answers its caller, with an empty list.
        EXPECT_TRUE(posted().isEmpty());
    }
    // An empty path reads nothing, and no default library stands in.
    EXPECT_TRUE(QVBRPhotosSupport::sharedControl()->collectionsSource(QStringLiteral("")).empty());
}

TEST_F(PhotosLibraryLoadingTest, RowsStillInTheWriteAheadLogOfACopyMadeWhilePhotosRanAreRead)
{
    // This row lands in the main database file, since exec() closes its connection before the log
    // is switched on.
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', '2020/a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    // A writer that keeps its log: WAL mode, no automatic checkpoint, still open.
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(platform::bytesOfPath(database).constData(), &writer), SQLITE_OK);
    // From here on m2 and v2 exist only in the log. Without automatic checkpoints, and with this
    // connection open, nothing moves them into the main file.
    ASSERT_EQ(sqlite3_exec(writer,
                           "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                           "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m2', '2020/b.jpg', 0);"
                           "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v2', 'm2', 0);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Makes sure there is a log at all. If the rows had gone into the main file, the test would
    // pass without showing anything.
    ASSERT_GT(QFileInfo(database + QStringLiteral("-wal")).size(), 0);

    // Takes name, size and modification time to the nanosecond of each file in the database
    // folder, so a rewrite of equal size, a new side file or a removed log would all show.
    const auto listing = [&] {
        QStringList out;
        for (const QFileInfo &info : QDir(library + QStringLiteral("/database")).entryInfoList(QDir::Files, QDir::Name)) {
            const struct stat st = testenv::statOf(info.filePath());
            out << QStringLiteral("%1 %2 %3.%4")
                       .arg(info.fileName())
                       .arg(qint64(st.st_size))
                       .arg(qint64(st.st_mtim.tv_sec))
                       .arg(qint64(st.st_mtim.tv_nsec));
        }
        return out;
    };
    const QStringList before = listing();
    // v2 can appear only if the log was read together with the main file.
    EXPECT_EQ(posted(), (QStringList{QStringLiteral("v1 Masters/2020/a.jpg"), QStringLiteral("v2 Masters/2020/b.jpg")}));
    EXPECT_EQ(listing(), before) << "the library's files are left as they were";
    // Closed last: when the final connection closes, SQLite normally moves the log into the
    // database and deletes it, which would change the files compared above.
    sqlite3_close(writer);
}

TEST_F(PhotosLibraryLoadingTest, ARunningPhotosIsQuitOnlyWithTheUsersLeave)
{
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', '2020/a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    // Shared by the process finder and the script player, and atomic so that they may be called on
    // different threads.
    std::atomic<bool> running{true};
    setProcessFinder(
        [&](const QString &identifier) { return identifier == QLatin1String("com.apple.Photos") && running; });
    auto runner = std::make_shared<platform::RecordingScriptRunner>();
    // Plays the part of Photos obeying the script: once any script has run, the finder no longer
    // reports it as running.
    runner->setPlayer([&](const QString &) {
        running = false; // the quit script ends it
        return platform::ScriptRunResult{};
    });
    const std::shared_ptr<platform::ScriptRunner> previousRunner = platform::setCurrentScriptRunner(runner);
    QVBRAppsSupport::Timing timing;
    // Waiting for the application to end takes no real time here.
    timing.pause = [](std::chrono::milliseconds) {};
    QVBRAppsSupport::sharedControl()->setTimingForTesting(timing);

    // No leave yet: nothing is quit and nothing read; the caller asks.
    EXPECT_TRUE(posted().isEmpty());
    // Without leave the answer is an empty list, and Photos must neither have been sent a script
    // nor have ended.
    EXPECT_TRUE(runner->sources().isEmpty());
    EXPECT_TRUE(running);

    // Leave given: Photos is quit, then the library read.
    ASSERT_TRUE(QVBRAppsSupport::sharedControl()->askToManageAppWithIndentifier(QStringLiteral("com.apple.Photos")));
    EXPECT_EQ(posted(), QStringList{QStringLiteral("v1 Masters/2020/a.jpg")});
    // One script in all, so the refused first call added none and the second did not repeat it.
    EXPECT_EQ(runner->sources().size(), 1);
    EXPECT_FALSE(running);
    // The runner and its player refer to locals of this test, so the earlier runner is put back
    // before they go.
    platform::setCurrentScriptRunner(previousRunner);
}

TEST_F(PhotosLibraryLoadingTest, TheDefaultLibraryComesFromPhotosPreferencesUnderTheRealHome)
{
    EXPECT_TRUE(QVBRPhotosSupport::sharedControl()->validDefaultLibrarySourcePath().isEmpty()) << "no preferences";
    const QString prefs =
        QDir(testenv::home())
            .filePath(
                QStringLiteral("Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist"));
    QDir().mkpath(QFileInfo(prefs).absolutePath());
    // Truncates the file on each call, so the second bookmark fully replaces the first.
    const auto writePrefs = [&](const QVariant &bookmark) {
        QFile file(prefs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(platform::propertyListToXml(QVariantMap{{QStringLiteral("IPXDefaultLibraryURLBookmark"), bookmark}}));
    };
    // A bookmark that can't be resolved is treated like missing preferences: both paths come back
    // empty.
    writePrefs(QByteArray("not a bookmark"));
    EXPECT_TRUE(QVBRPhotosSupport::sharedControl()->validDefaultLibrarySourcePath().isEmpty());
    EXPECT_TRUE(QVBRPhotosSupport::sharedControl()->defaultLibrarySourcePath().isEmpty());

    writePrefs(platform::bookmarkDataWithURL(QUrl::fromLocalFile(library), 0, {}));
    // The package has no database file yet at this point, so a path can count as valid before
    // there is anything to read in it.
    EXPECT_EQ(QVBRPhotosSupport::sharedControl()->defaultLibrarySourcePath(), library);
    EXPECT_EQ(QVBRPhotosSupport::sharedControl()->validDefaultLibrarySourcePath(), library);
    // The next check calls collectionsSource() itself, because read() would replace the null path
    // with the library's own and never look at the preferences.
    makeDatabase(QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('m1', '2020/a.jpg', 0);"
                                "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('v1', 'm1', 0);"));
    // A null path reads the default library.
    EXPECT_EQ(QVBRPhotosSupport::sharedControl()->collectionsSource(QString()).size(), 1u);
}
