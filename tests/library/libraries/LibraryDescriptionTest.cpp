// The texts the photo and music library readers offer to describe their
// library: each from its own key and table, with the application's name
// filled in. The tables here are the test's own, so a row shows the key and
// the table a text comes from, and where each name goes.
#include "library/SystemUtilities.h"
#include "library/libraries/QVBRPhotosSupport.h"
#include "library/libraries/QVBRiTunesSupport.h"
#include "library/libraries/QVPhotosLibrary.h"
#include "library/libraries/QViTunesLibrary.h"
#include "platform/settings/StringTables.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Two process-wide hooks shape the answers: the folder the string tables are read from, and the
// finder that says whether an application runs. SetUp points the first at tables written here, the
// tests set the second as needed, and TearDown clears both so that later tests don't see them.
class LibraryDescriptionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The angle brackets around each placeholder show in the expected text exactly where a
        // name was put.
        tables.createFile(QStringLiteral("Localizable.strings"), "app_libraries = libraries of <%@>\n"
                                                                 "photos = the photos\n"
                                                                 "songs = the songs\n");
        // The keys app_libraries and photos stand in both tables with different texts. A lookup in
        // the wrong table would therefore answer "wrong table" instead of passing unnoticed.
        tables.createFile(QStringLiteral("Errors.strings"), "database_cant_be_read = <%@> unreadable\n"
                                                            "photos_database_not_found_additionals = photos hint\n"
                                                            "itunes_database_not_found_additionals = itunes hint\n"
                                                            "opened_app_mess = <%@> open, quit <%@>\n"
                                                            "database_not_found_title = not read\n"
                                                            "app_libraries = wrong table\n"
                                                            "photos = wrong table\n");
        platform::setStringTablesFolderForTesting(tables.root());
    }
    void TearDown() override
    {
        setProcessFinder({});
        platform::setStringTablesFolderForTesting(QString());
    }

    // Holds the table files, and has to outlive the time in which the tables folder points at it.
    testenv::TempTree tables;
};

} // namespace

TEST_F(LibraryDescriptionTest, EachTextComesFromItsKeyWithTheApplicationsNameFilledIn)
{
    const QVBRPhotosSupport *photos = QVBRPhotosSupport::sharedControl();
    const QVBRiTunesSupport *itunes = QVBRiTunesSupport::sharedControl();
    // Each answer is a function rather than a ready text, because whether an application runs is
    // asked during the call. The loop first installs the finder for the row and then calls it.
    const struct
    {
        const char *text;
        // Compared with the identifier that is asked for, so "" matches no real application and
        // nothing counts as running.
        const char *running; // the application that runs, or ""
        std::function<QString()> answer;
        const char *expected;
    } rows[] = {
        {"photos headerName", "", [&] { return photos->headerName(); }, "libraries of <Photos>"},
        {"photos cantReadErrorString, Photos not running", "", [&] { return photos->cantReadErrorString(); },
         "<Photos> unreadable\n\nphotos hint"},
        {"photos cantReadErrorString, Photos running", "com.apple.Photos",
         [&] { return photos->cantReadErrorString(); }, "<Photos> unreadable"},
        {"photos cantReadErrorString, only iTunes running", "com.apple.iTunes",
         [&] { return photos->cantReadErrorString(); }, "<Photos> unreadable\n\nphotos hint"},
        {"photos openedAppErrorMessage", "", [&] { return photos->openedAppErrorMessage(); },
         "<Photos> open, quit <Photos>"},
        {"photos cantReadErrorTitle", "", [&] { return photos->cantReadErrorTitle(); }, "not read"},
        {"photos libraryExtension", "", [&] { return photos->libraryExtension(); }, "photoslibrary"},
        {"photos mainLibraryTitle", "", [&] { return photos->mainLibraryTitle(); }, "the photos"},
        {"itunes headerName", "", [&] { return itunes->headerName(); }, "libraries of <iTunes>"},
        {"itunes cantReadErrorString, iTunes not running", "", [&] { return itunes->cantReadErrorString(); },
         "<iTunes> unreadable\n\nitunes hint"},
        {"itunes cantReadErrorString, iTunes running", "com.apple.iTunes",
         [&] { return itunes->cantReadErrorString(); }, "<iTunes> unreadable"},
        {"itunes openedAppErrorMessage", "", [&] { return itunes->openedAppErrorMessage(); },
         "<iTunes> open, quit <iTunes>"},
        {"itunes cantReadErrorTitle", "", [&] { return itunes->cantReadErrorTitle(); }, "not read"},
        {"itunes libraryExtension", "", [&] { return itunes->libraryExtension(); }, "com.apple.iTunes"},
        {"itunes mainLibraryTitle", "", [&] { return itunes->mainLibraryTitle(); }, "the songs"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        const QString running = QString::fromLatin1(row.running);
        // Captured by value, since the finder stays installed after this round of the loop has
        // ended and its local string is gone.
        setProcessFinder([running](const QString &identifier) { return identifier == running; });
        // The hint follows after a blank line only while the reader's own application is not
        // running. With Photos running the text ends at "unreadable"; with only iTunes running the
        // Photos hint is still there.
        EXPECT_EQ(row.answer(), QString::fromUtf8(row.expected));
    }
}

TEST_F(LibraryDescriptionTest, ANameOrTextHoldingAPlaceholderIsNotFilledAgain)
{
    // One name meets two placeholders: the first becomes "Photos" and the second stays as text. If
    // the parts were filled one after the other, that leftover "%@" would swallow the hint, and
    // the hint's own "%@" would be open to the next value.
    tables.createFile(QStringLiteral("Errors.strings"), "database_cant_be_read = %@ unreadable %@\n"
                                                        "photos_database_not_found_additionals = hint %@\n");
    platform::setStringTablesFolderForTesting(tables.root());
    // Photos must count as not running, or the hint would be left out and only half of the join
    // tested.
    setProcessFinder([](const QString &) { return false; });
    // The join fills the text and the hint in one pass: their own "%@" stay.
    EXPECT_EQ(QVBRPhotosSupport::sharedControl()->cantReadErrorString(),
              QStringLiteral("Photos unreadable %@\n\nhint %@"));
}

TEST_F(LibraryDescriptionTest, ItemsForSavingCarryEachContainersProjectID)
{
    // The ID comes from the same "uuid" key on both sides, but as text for an album and as a
    // number for a playlist.
    auto album = QVPhotosLibrary::photosLibraryWithDictionary({{QStringLiteral("uuid"), QStringLiteral("al-1")}});
    auto noAlbum = QVPhotosLibrary::photosLibraryWithDictionary(QVariantMap());
    auto playlist = QViTunesLibrary::iTunesLibraryWithDictionary({{QStringLiteral("uuid"), qint64(7)}});
    const QString key = QStringLiteral("projectID");
    // An album without an ID keeps its place in the list and carries an empty string, so two
    // containers always give two entries here.
    EXPECT_EQ(QVBRPhotosSupport::sharedControl()->itemsForSavingWithArray({album, noAlbum}),
              (QVariantList{QVariantMap{{key, QStringLiteral("al-1")}}, QVariantMap{{key, QString()}}}));
    // A photo album is passed among the playlists on purpose: it has an ID, but not one that may
    // be saved as a playlist's.
    const QVariantList songs = QVBRiTunesSupport::sharedControl()->itemsForSavingWithArray(
        {playlist, QViTunesLibrary::iTunesLibraryWithDictionary(QVariantMap()), album});
    ASSERT_EQ(songs.size(), 3);
    // The number stays a 64-bit integer and is not turned into text.
    EXPECT_EQ(songs[0].toMap().value(key), QVariant(qint64(7)));
    EXPECT_FALSE(songs[1].toMap().value(key).isValid()) << "a playlist without ID";
    EXPECT_FALSE(songs[2].toMap().value(key).isValid()) << "not a playlist";
    EXPECT_TRUE(QVBRPhotosSupport::sharedControl()->itemsForSavingWithArray({}).isEmpty());
}

TEST_F(LibraryDescriptionTest, ThePhotosPicturesAreOurOwnByTheNameOfTheResourceFile)
{
    // The extension is cut off: "SidebarPhotos.icns" gives "SidebarPhotos", and a name without an
    // extension comes back unchanged.
    const QVBRPhotosSupport *photos = QVBRPhotosSupport::sharedControl();
    EXPECT_EQ(photos->imageNamed(QStringLiteral("SidebarPhotos.icns")), QStringLiteral("SidebarPhotos"));
    EXPECT_EQ(photos->imageNamed(QStringLiteral("SidebarAlbum.icns")), QStringLiteral("SidebarAlbum"));
    EXPECT_EQ(photos->imageNamed(QStringLiteral("SidebarAlbum")), QStringLiteral("SidebarAlbum"));
    // No Photos application here: no resources folder either.
    EXPECT_TRUE(photos->appURL().isEmpty());
    EXPECT_TRUE(photos->photosAppResourcesURL().isEmpty());
}
