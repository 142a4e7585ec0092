// The library step of the result controller: after a stored load or a merge,
// a Photos source reads its library database (the real reader, on a database
// the test makes) and a music source its XML; library items are attached to
// the found items of the same files, and a Photos source's files that are no
// photo of the library leave the list.
#include "ResultTestSupport.h"

#include "library/SystemUtilities.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "library/libraries/QVPhotosItem.h"
#include "library/libraries/QViTunesItem.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/PathBytes.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/StringTables.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace resulttest;

namespace {

// A version row points to its master by masterUuid, and the master's imagePath is relative to the
// Masters folder: "2020/a.jpg" stands for Masters/2020/a.jpg. The album and sort order tables stay
// empty in these cases.
const char *const kPhotosSchema =
    "CREATE TABLE RKVersion (modelId INTEGER PRIMARY KEY, uuid TEXT, masterUuid TEXT, isInTrash INTEGER);"
    "CREATE TABLE RKMaster (modelId INTEGER PRIMARY KEY, uuid TEXT, imagePath TEXT, isInTrash INTEGER);"
    "CREATE TABLE RKAlbum (modelId INTEGER PRIMARY KEY, uuid TEXT, name TEXT, albumType INTEGER);"
    "CREATE TABLE RKCustomSortOrder (modelId INTEGER PRIMARY KEY, containerUuid TEXT, objectUuid TEXT);";

// Cases set up the library folder, the source and its files before makeController(), because
// making the controller already loads the stored groups and runs the library step. What that first
// run did can be checked right after it. Alerts go to a recorder, which keeps their titles and
// hands out answers queued beforehand.
class ResultLibraryStepTest : public ResultTest
{
protected:
    void SetUp() override
    {
        ResultTest::SetUp();
        // This object is shared by the whole process, so what an earlier case left in it is
        // cleared before the start and again at the end.
        QVBRAppsSupport::sharedControl()->resetForTesting();
        alerts = std::make_shared<platform::RecordingAlertPresenter>();
        // The call hands back the presenter that was in use; it is kept so that TearDown can
        // restore it.
        previousAlerts = platform::setCurrentAlertPresenter(alerts);
    }
    void TearDown() override
    {
        // The base winds down first, while the recorder is still in place, so an alert raised on
        // the way does not reach the real presenter.
        ResultTest::TearDown();
        platform::setCurrentAlertPresenter(previousAlerts);
        // A case may have installed a finder that refers to its local variables. Those are gone by
        // now, so the finder must not stay in use.
        setProcessFinder({});
        QVBRAppsSupport::sharedControl()->resetForTesting();
    }

    // A Photos library as the fixture's source: Masters with three photos,
    // b a copy of a, c2 a copy of c that is not in the database, and a
    // preview that copies a.
    void makePhotosSource()
    {
        library = QDir(testenv::home()).filePath(QStringLiteral("Pictures/Trip.photoslibrary"));
        QDir().mkpath(library + QStringLiteral("/database"));
        source = makeSource(library, QStringLiteral("Trip.vdb"));
        // The cases rest on the folder being recognised as a Photos library, so this is checked at
        // once. A failed ASSERT leaves this helper, and the calling case goes on.
        ASSERT_TRUE(source->isAppSupport());
        ASSERT_EQ(source->appTag(), 1);
        // The stored group numbers let the controller list these files as soon as it is made,
        // without a search. Group 1 holds a, b and the preview; group 2 holds c and c2.
        addFile(QStringLiteral("Masters/2020/a.jpg"), "AAAA", {{QStringLiteral("duplicate_group_id"), 1}});
        addFile(QStringLiteral("Masters/2020/b.jpg"), "AAAA", {{QStringLiteral("duplicate_group_id"), 1}});
        addFile(QStringLiteral("resources/proxies/a.jpg"), "AAAA", {{QStringLiteral("duplicate_group_id"), 1}});
        addFile(QStringLiteral("Masters/2020/c.jpg"), "CCCC", {{QStringLiteral("duplicate_group_id"), 2}});
        addFile(QStringLiteral("Masters/2020/c2.jpg"), "CCCC", {{QStringLiteral("duplicate_group_id"), 2}});
    }

    // Called without an argument, rows is null and the default photos a, b and c are written. An
    // empty but non-null text would give tables with no rows. Call it once for a library, since
    // the CREATE TABLE statements fail on tables that exist.
    void makePhotosDatabase(const QString &rows = QString())
    {
        const QString sql =
            QString::fromLatin1(kPhotosSchema)
            + (rows.isNull() ? QStringLiteral("INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES "
                                              "('ma', '2020/a.jpg', 0), ('mb', '2020/b.jpg', 0), ('mc', '2020/c.jpg', 0);"
                                              "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES "
                                              "('va', 'ma', 0), ('vb', 'mb', 0), ('vc', 'mc', 0);")
                             : rows);
        sqlite3 *db = nullptr;
        // SQLite creates a missing database file but not its folder, so makePhotosSource() has to
        // run before this.
        ASSERT_EQ(sqlite3_open(platform::bytesOfPath(library + QStringLiteral("/database/Photos.db")).constData(), &db),
                  SQLITE_OK);
        // sqlite3_exec runs the statements of the text one after another, so schema and rows go in
        // with one call.
        ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        // Closed before the reader opens the same file over its own connection.
        sqlite3_close(db);
    }

    // Null can mean that the path is not listed, that its item is no image, or that no library
    // item is attached to it.
    std::shared_ptr<QVPhotosItem> photoOf(const QString &partial) const
    {
        const auto image = std::dynamic_pointer_cast<QVFoundImage>(itemAt(partial));
        return image ? image->appItem() : nullptr;
    }

    QStringList alertTitles() const
    {
        QStringList titles;
        for (const platform::AlertRequest &request : alerts->requests())
            titles << request.title;
        return titles;
    }

    // The expected title is built from the string table and not written out, so the cases do not
    // depend on its wording.
    QString readingError(const QString &name) const
    {
        return platform::fillPlaceholders(
            platform::localizedString(QStringLiteral("error_reading_app_library"), "Errors"), {name});
    }

    // Posts library items as a reader does: on a result-queue thread.
    void postItems(const QVariantList &items)
    {
        // The operation holds its own copy of the record, so the address used as the sender stays
        // valid until it has run.
        const Record record = source;
        resultOperationQueue().addOperation([record, items] {
            platform::NotificationCenter::defaultCenter().post(
                kAppSupporItemsDidload, platform::NotificationObject(static_cast<const void *>(record.get())),
                {{kAppItems, items}});
        });
        // Waiting here lets a case check the outcome as soon as postItems() returns.
        settle();
    }

    // Packs the library item as a pointer inside a variant, the form in which the notification
    // carries its list.
    static QVariant photo(const QString &path, const QString &uuid)
    {
        return platform::variantFromPointer(QVPhotosItem::photosItemWithDictionary(
            {{QStringLiteral("url"), QUrl::fromLocalFile(path)}, {QStringLiteral("uuid"), uuid}}));
    }

    std::shared_ptr<platform::RecordingAlertPresenter> alerts;
    std::shared_ptr<platform::AlertPresenter> previousAlerts;
    // Set by makePhotosSource(); the database path is built from it.
    QString library;
};

} // namespace

TEST_F(ResultLibraryStepTest, APhotosLibraryKeepsOnlyItsPhotosLinkedToTheirVersions)
{
    // The order matters: the database is written into the folder the source step makes, and the
    // controller reads it as soon as it exists.
    makePhotosSource();
    makePhotosDatabase();
    makeController();

    // The preview and the copy unknown to the library leave; c is then alone.
    EXPECT_EQ(heldPaths(), (QStringList{QStringLiteral("/Masters/2020/a.jpg"), QStringLiteral("/Masters/2020/b.jpg")}));
    for (const auto &[partial, uuid] : {std::pair{"/Masters/2020/a.jpg", "va"}, std::pair{"/Masters/2020/b.jpg", "vb"}}) {
        const QVFoundItemPtr item = itemAt(QString::fromLatin1(partial));
        ASSERT_NE(item, nullptr) << partial;
        EXPECT_TRUE(item->isAppSupportItem());
        EXPECT_TRUE(item->isPhotosItem());
        ASSERT_NE(photoOf(QString::fromLatin1(partial)), nullptr);
        // The file 2020/a.jpg leads to master "ma" and from there to version "va". The attached id
        // is the version's, not the master's.
        EXPECT_EQ(photoOf(QString::fromLatin1(partial))->itemID(), QString::fromLatin1(uuid));
        EXPECT_EQ(std::dynamic_pointer_cast<QVFoundImage>(item)->databasePathID(), source->databasePathID());
    }
    EXPECT_FALSE(source->appDatabaseWasntFound());
    // Five files were stored: two have no master in the library and one was left alone in its
    // group, which makes 5 - 2 - 1 = 2.
    EXPECT_EQ(source->dupesCount(), 2u);
    EXPECT_TRUE(alertTitles().isEmpty());
    // The reading mark has to be down again, or the next read would turn back at once.
    EXPECT_FALSE(cntrl->libraryisReading());
}

TEST_F(ResultLibraryStepTest, ItemsListedByAMergeAreMatchedAgainstTheListAsItIsNow)
{
    makePhotosSource();
    // d and e have no stored group number, so the first load leaves them out and it takes the
    // search below to list them.
    addFile(QStringLiteral("Masters/2021/d.jpg"), "DDDD");
    addFile(QStringLiteral("Masters/2021/e.jpg"), "DDDD");
    // These rows leave out c as well, so after the first load nothing of group 2 remains.
    makePhotosDatabase(QStringLiteral(
        "INSERT INTO RKMaster (uuid, imagePath, isInTrash) VALUES ('ma', '2020/a.jpg', 0), ('mb', '2020/b.jpg', 0),"
        " ('md', '2021/d.jpg', 0), ('me', '2021/e.jpg', 0);"
        "INSERT INTO RKVersion (uuid, masterUuid, isInTrash) VALUES ('va', 'ma', 0), ('vb', 'mb', 0),"
        " ('vd', 'md', 0), ('ve', 'me', 0);"));
    makeController();
    ASSERT_EQ(heldPaths().size(), 2);

    // A search lists d and e (and the preview again): the new items are matched too.
    deliver(foundList({{1,
                        {QStringLiteral("/Masters/2020/a.jpg"), QStringLiteral("/Masters/2020/b.jpg"),
                         QStringLiteral("/resources/proxies/a.jpg")}},
                       {2, {QStringLiteral("/Masters/2021/d.jpg"), QStringLiteral("/Masters/2021/e.jpg")}}}));
    // The preview was delivered again and is dropped again, while d and e stay because both have a
    // master.
    EXPECT_EQ(heldPaths(), (QStringList{QStringLiteral("/Masters/2020/a.jpg"), QStringLiteral("/Masters/2020/b.jpg"),
                                        QStringLiteral("/Masters/2021/d.jpg"), QStringLiteral("/Masters/2021/e.jpg")}));
    // Matching against the list from before the merge, which held just a and b, would leave e
    // without a photo.
    ASSERT_NE(photoOf(QStringLiteral("/Masters/2021/e.jpg")), nullptr);
    EXPECT_EQ(photoOf(QStringLiteral("/Masters/2021/e.jpg"))->itemID(), QStringLiteral("ve"));
}

TEST_F(ResultLibraryStepTest, TheFirstLibraryItemOfAFileIsAttachedAndAnotherOneIgnored)
{
    makePhotosSource();
    makeController(); // no database: nothing attached yet
    const QString a = folderOf(source) + QStringLiteral("/Masters/2020/a.jpg");
    const QString b = folderOf(source) + QStringLiteral("/Masters/2020/b.jpg");
    // Two library items name the same file, and the one that comes first in the list wins. b has
    // to be among them too: unknown to the library it would leave, and a would then be alone in
    // its group and go as well.
    postItems({photo(a, QStringLiteral("first")), photo(a, QStringLiteral("second")), photo(b, QStringLiteral("vb"))});
    ASSERT_NE(photoOf(QStringLiteral("/Masters/2020/a.jpg")), nullptr);
    EXPECT_EQ(photoOf(QStringLiteral("/Masters/2020/a.jpg"))->itemID(), QStringLiteral("first"));

    // A later read attaches nothing over an attachment.
    postItems({photo(a, QStringLiteral("third")), photo(b, QStringLiteral("vb"))});
    EXPECT_EQ(photoOf(QStringLiteral("/Masters/2020/a.jpg"))->itemID(), QStringLiteral("first"));
}

TEST_F(ResultLibraryStepTest, NamesInAnotherUnicodeFormStillMatch)
{
    makePhotosSource();
    // Here the accent is a character of its own after the e (U+0301), while the library's path
    // further down has the single character U+00E9. They look alike but differ as text, so a plain
    // comparison would find no match.
    const QString decomposed = QStringLiteral("Masters/2020/cafe\u0301.jpg");
    addFile(decomposed, "EEEE", {{QStringLiteral("duplicate_group_id"), 3}});
    // A partner in the same group keeps the accented file from standing alone, which would take it
    // off the list.
    addFile(QStringLiteral("Masters/2020/other.jpg"), "EEEE", {{QStringLiteral("duplicate_group_id"), 3}});
    makeController();
    const QString composed = folderOf(source) + QStringLiteral("/Masters/2020/caf\u00e9.jpg");
    postItems({photo(composed, QStringLiteral("ve")),
               photo(folderOf(source) + QStringLiteral("/Masters/2020/other.jpg"), QStringLiteral("vo"))});
    const QVFoundItemPtr item = itemAt(QLatin1Char('/') + decomposed);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isPhotosItem());
}

TEST_F(ResultLibraryStepTest, AnUnreadableLibraryIsReportedOnceWhileTheTabShowsAndItsFilesStayUnlinked)
{
    makePhotosSource();
    // Hidden before the controller makes its first read, so that the failure is kept instead of
    // shown.
    pane->dupesTabShown = false;
    makeController(); // no database

    // Nothing is dropped, nothing is linked: the removal refuses these files.
    EXPECT_EQ(heldPaths().size(), 5);
    for (const QVFoundItemPtr &item : cntrl->allItems()) {
        EXPECT_FALSE(item->isAppSupportItem());
        EXPECT_FALSE(item->isPhotosItem());
    }
    EXPECT_TRUE(source->appDatabaseWasntFound());
    EXPECT_TRUE(alertTitles().isEmpty()) << "the tab is hidden";
    // The report waits in this value until the tab shows, and showing it empties the value.
    ASSERT_TRUE(cntrl->errorAppLibraryDict().has_value());

    // Shown when the tab shows; not again at a second failed read.
    pane->dupesTabShown = true;
    // Setting the flag shows nothing by itself; this notification makes the controller bring up
    // the report it kept.
    platform::NotificationCenter::defaultCenter().post(
        QString(QVResultCntrl::kDupesTabDidShow), platform::NotificationObject(static_cast<const void *>(source.get())));
    settle();
    EXPECT_EQ(alertTitles(), QStringList{readingError(QStringLiteral("Photos"))});
    EXPECT_FALSE(cntrl->errorAppLibraryDict().has_value());
    // This read fails in the same way, but the failure has been reported already, so the number of
    // alerts stays at 1.
    cntrl->loadAppSupportedData();
    settle();
    EXPECT_EQ(alertTitles().size(), 1);

    // A read that works clears the flag; a later failure is reported again.
    makePhotosDatabase();
    // The database exists now, so a and b are linked and the other three files leave the list.
    cntrl->loadAppSupportedData();
    settle();
    EXPECT_FALSE(source->appDatabaseWasntFound());
    EXPECT_EQ(heldPaths().size(), 2);
    // An empty list of library items counts as a failed read. The good read in between has reset
    // the report, so a second alert comes up.
    postItems({});
    EXPECT_TRUE(source->appDatabaseWasntFound());
    EXPECT_EQ(alertTitles().size(), 2);
}

TEST_F(ResultLibraryStepTest, APhotosReadDoesNothingWhileOneRunsOrWithAnEmptyList)
{
    makePhotosSource();
    makePhotosDatabase();
    pane->dupesTabShown = false;
    makeController();
    ASSERT_EQ(heldPaths().size(), 2);

    // While a read runs, a second one does nothing.
    cntrl->setLibraryisReading(true);
    // The read is started on the result queue, and the mark set by hand makes it look as if
    // another one were under way.
    resultOperationQueue().addOperation([c = cntrl] { c->loadPhotosInfo(); });
    settle();
    // A read that had gone ahead would have lowered the mark at its end. It is still up, so the
    // call turned back early.
    EXPECT_TRUE(cntrl->libraryisReading()) << "the running read was not disturbed";
    // No real read is there to lower the mark. Left up, it would stop the next call before the
    // empty list could.
    cntrl->setLibraryisReading(false);
    // With the list emptied, the library is not read (no failure either).
    QFile::remove(library + QStringLiteral("/database/Photos.db"));
    // The list is emptied in an operation of its own and settled first, so the read after it
    // surely finds nothing listed.
    resultOperationQueue().addOperation([c = cntrl] { c->freeResultMemory(); });
    settle();
    resultOperationQueue().addOperation([c = cntrl] { c->loadPhotosInfo(); });
    settle();
    EXPECT_FALSE(cntrl->libraryisReading());
    // The database file is gone, so an attempt to read it would have raised this flag.
    EXPECT_FALSE(source->appDatabaseWasntFound());
    EXPECT_FALSE(cntrl->errorAppLibraryDict().has_value());
}

TEST_F(ResultLibraryStepTest, WithPhotosRunningTheLibraryIsReadOnlyAfterTheUserLetsItQuitOrItQuits)
{
    // Photos "runs" until the test ends it; the user's leave is needed to quit it.
    std::atomic<bool> running{true};
    // The variable is captured by reference, so clearing it later changes the finder's answer at
    // once. It is atomic because the finder may be asked from another thread than the one that
    // clears it.
    setProcessFinder(
        [&](const QString &identifier) { return identifier == QLatin1String("com.apple.Photos") && running; });
    makePhotosSource();
    makePhotosDatabase();
    // With the tab hidden the user cannot be asked to let Photos quit, so the first load goes by
    // without reading and counts the library as not found.
    pane->dupesTabShown = false;
    makeController();
    EXPECT_EQ(heldPaths().size(), 5) << "nothing read while Photos runs without leave";
    EXPECT_TRUE(source->appDatabaseWasntFound());
    EXPECT_TRUE(alertTitles().isEmpty()) << "nothing asked while the tab is hidden";

    // Refused: the controller waits for Photos to quit, then reads once.
    pane->dupesTabShown = true;
    // The answer is queued before the tab shows, because the question comes up in that step. The
    // second button refuses to quit Photos.
    alerts->enqueueAnswer(platform::kAlertSecondButtonReturn);
    platform::NotificationCenter::defaultCenter().post(
        QString(QVResultCntrl::kDupesTabDidShow), platform::NotificationObject(static_cast<const void *>(source.get())));
    settle();
    ASSERT_EQ(alertTitles().size(), 2); // the question, then the pending report
    EXPECT_EQ(alertTitles().last(), readingError(QStringLiteral("Photos")));
    EXPECT_TRUE(cntrl->isObservingAppAvailability());
    EXPECT_EQ(heldPaths().size(), 5);

    // The finder's answer changes before the notice goes out; in the other order the controller
    // could ask and still be told that Photos runs.
    running = false;
    // The sender here is the pane and not the record. It is cast to its base class first, since a
    // base part can lie at another address than the whole object and the sender is a bare pointer
    // that has to match.
    platform::NotificationCenter::defaultCenter().post(
        QStringLiteral("appAvailabilityDidChange"),
        platform::NotificationObject(static_cast<const void *>(static_cast<QVResultContentPane *>(pane.get()))),
        {{QStringLiteral("isOpened"), false}});
    settle();
    EXPECT_EQ(heldPaths().size(), 2);
    EXPECT_FALSE(source->appDatabaseWasntFound());
    // Waiting ends with the read, so one quit leads to one read.
    EXPECT_FALSE(cntrl->isObservingAppAvailability());
}

TEST_F(ResultLibraryStepTest, AMusicLibraryLinksItsTracksAndDropsNothing)
{
    const QString music = QDir(testenv::home()).filePath(QStringLiteral("Music/iTunes"));
    QDir().mkpath(music);
    // The location is a file URL with localhost as its host and a percent-encoded path: "a
    // song.mp3" becomes "a%20song.mp3". The slash is exempt from the encoding, so the folders stay
    // apart.
    const auto track = [&](qint64 id, const QString &file, const char *persistent) {
        return QVariantMap{
            {QStringLiteral("Track ID"), id},
            {QStringLiteral("Track Type"), QStringLiteral("File")},
            {QStringLiteral("Persistent ID"), QString::fromLatin1(persistent)},
            {QStringLiteral("Location"),
             QStringLiteral("file://localhost") + QString::fromUtf8(QUrl::toPercentEncoding(music + file, "/"))}};
    };
    // Tracks maps a track number, written as text, to its entry. The file unknown.mp3 has no
    // entry, so the list also holds one file the library does not know.
    const QVariantMap plist{
        {QStringLiteral("Tracks"),
         QVariantMap{{QStringLiteral("1"), track(1, QStringLiteral("/Media/a song.mp3"), "00000000000000FF")},
                     {QStringLiteral("2"), track(2, QStringLiteral("/Media/b.mp3"), "0x1f")}}}};
    QFile xml(music + QStringLiteral("/iTunes Library.xml"));
    ASSERT_TRUE(xml.open(QIODevice::WriteOnly));
    xml.write(platform::propertyListToXml(plist));
    // Closed so that the whole XML is on disk before the controller is made and reads it.
    xml.close();
    source = makeSource(music, QStringLiteral("Music.vdb"));
    // The tag tells the kinds of library apart: 4 for this music folder, 1 for the Photos library
    // above.
    ASSERT_EQ(source->appTag(), 4);
    addFile(QStringLiteral("Media/a song.mp3"), "SSSS", {{QStringLiteral("duplicate_group_id"), 1}});
    addFile(QStringLiteral("Media/b.mp3"), "SSSS", {{QStringLiteral("duplicate_group_id"), 1}});
    addFile(QStringLiteral("Media/unknown.mp3"), "SSSS", {{QStringLiteral("duplicate_group_id"), 1}});
    makeController();

    EXPECT_EQ(heldPaths().size(), 3) << "a music source drops nothing";
    const auto song = std::dynamic_pointer_cast<QVFoundSong>(itemAt(QStringLiteral("/Media/a song.mp3")));
    ASSERT_NE(song, nullptr);
    ASSERT_NE(song->appItem(), nullptr);
    // The persistent id is hexadecimal text: 00000000000000FF is 255. Read as decimal it would
    // give no number.
    EXPECT_EQ(song->appItem()->itemID(), std::optional<uint64_t>(255));
    EXPECT_TRUE(song->isiTunesItem());
    // No track names this file, so it stays listed without a link.
    EXPECT_FALSE(itemAt(QStringLiteral("/Media/unknown.mp3"))->isAppSupportItem());
    EXPECT_EQ(source->dupesCount(), 3u);
}
