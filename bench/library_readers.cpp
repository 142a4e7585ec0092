// The library readers on generated libraries:
// - a music library of N file tracks (about 21 keys each) with 200 playlists
//   of 500 entries: the time from the call to the posted notification, the
//   peak resident memory, and a second read of the unchanged file;
// - a Photos database of M masters and versions, 2,000 albums and
//   memberships (1.5 per photo): albumsWithPath().
//
//   bench_library_readers [tracks] [photos]     (default 100000 100000)
//
// Targets: the music read under 5 s and 1.2 GB, its second read under 0.2 s,
// the albums under 2 s.
#include "library/libraries/QVBRPhotosSupport.h"
#include "library/libraries/QVBRiTunesSupport.h"
#include "library/libraries/QVLibraryNotifications.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace {

constexpr int kPlaylists = 200;
constexpr int kEntriesPerPlaylist = 500;
// Also the modulus when memberships pick an album, so the albums written and the row numbers drawn
// stay in step.
constexpr int kAlbums = 2000;

// On Linux ru_maxrss is in kilobytes, hence the division by 1024. It is a high-water mark that
// does not fall when memory is freed, so a later reading includes every earlier peak of the
// process.
double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Each track and playlist is built in a small buffer and written at once. Holding the whole
// document would raise the process peak that main takes as its baseline. All values derive from
// the loop counters, so the same track count gives the same file.
void writeMusicLibrary(const QString &file, int tracks)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        std::exit(1);
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n");
    for (int i = 1; i <= tracks; ++i) {
        const QByteArray id = QByteArray::number(i);
        QByteArray t;
        t += "\t\t<key>" + id + "</key>\n\t\t<dict>\n";
        t += "\t\t\t<key>Track ID</key><integer>" + id + "</integer>\n";
        t += "\t\t\t<key>Name</key><string>Song number " + id + "</string>\n";
        // The modulus makes tracks share artists and albums: 100,000 tracks give about 111 per
        // artist and 14 per album.
        t += "\t\t\t<key>Artist</key><string>Artist " + QByteArray::number(i % 900) + "</string>\n";
        t += "\t\t\t<key>Album Artist</key><string>Artist " + QByteArray::number(i % 900) + "</string>\n";
        t += "\t\t\t<key>Album</key><string>Album " + QByteArray::number(i % 7000) + "</string>\n";
        t += "\t\t\t<key>Genre</key><string>Rock</string>\n";
        t += "\t\t\t<key>Kind</key><string>MPEG audio file</string>\n";
        t += "\t\t\t<key>Size</key><integer>" + QByteArray::number(4000000 + i) + "</integer>\n";
        t += "\t\t\t<key>Total Time</key><integer>" + QByteArray::number(180000 + i) + "</integer>\n";
        t += "\t\t\t<key>Track Number</key><integer>" + QByteArray::number(i % 15) + "</integer>\n";
        t += "\t\t\t<key>Year</key><integer>2001</integer>\n";
        t += "\t\t\t<key>Date Modified</key><date>2019-03-04T10:11:12Z</date>\n";
        t += "\t\t\t<key>Date Added</key><date>2019-03-04T10:11:12Z</date>\n";
        t += "\t\t\t<key>Bit Rate</key><integer>256</integer>\n";
        t += "\t\t\t<key>Sample Rate</key><integer>44100</integer>\n";
        t += "\t\t\t<key>Play Count</key><integer>3</integer>\n";
        // The large base keeps the number at 16 hex digits and distinct for each track: track 255
        // becomes 10000000000000FF.
        t += "\t\t\t<key>Persistent ID</key><string>"
             + QByteArray::number(0x1000000000000000ull + quint64(i), 16).toUpper() + "</string>\n";
        t += "\t\t\t<key>Track Type</key><string>File</string>\n";
        t += "\t\t\t<key>File Folder Count</key><integer>5</integer>\n";
        t += "\t\t\t<key>Library Folder Count</key><integer>1</integer>\n";
        // The location is a URL, so its spaces are written as %20. Only the text is produced; no
        // audio file is created for it.
        t += "\t\t\t<key>Location</key><string>file://localhost/Users/someone/Music/iTunes/iTunes%20Media/Music/Artist%20"
             + QByteArray::number(i % 900) + "/Song%20" + id + ".mp3</string>\n";
        t += "\t\t</dict>\n";
        out.write(t);
    }
    out.write("\t</dict>\n\t<key>Playlists</key>\n\t<array>\n");
    for (int p = 0; p < kPlaylists; ++p) {
        QByteArray t = "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " + QByteArray::number(p) + "</string>\n";
        // True for p = 0, 10, ... 190, so 20 of the 200 playlists carry this key.
        if (p % 10 == 0)
            t += "\t\t\t<key>Smart Info</key><data>AQID</data>\n";
        t += "\t\t\t<key>Playlist ID</key><integer>" + QByteArray::number(100000 + p) + "</integer>\n";
        t += "\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
        // The two strides scatter the entries over the library, and the remainder plus one stays
        // within 1..tracks, so an entry names a track written above. With 100,000 tracks, p = 1
        // and e = 2 give 217377, remainder 17377, track 17378. The largest sum, about 54 million,
        // fits an int.
        for (int e = 0; e < kEntriesPerPlaylist; ++e)
            t += "\t\t\t\t<dict><key>Track ID</key><integer>" + QByteArray::number(1 + (p * 7919 + e * 104729) % tracks)
                 + "</integer></dict>\n";
        t += "\t\t\t</array>\n\t\t</dict>\n";
        out.write(t);
    }
    out.write("\t</array>\n</dict>\n</plist>\n");
}

// The fills depend on their order: versions are copied from masters, and memberships look up
// albums and versions by row number.
bool writePhotosDatabase(const QString &file, int photos)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(platform::bytesOfPath(file).constData(), &db) != SQLITE_OK)
        return false;
    // The closing BEGIN puts the fills below into one transaction, which the COMMIT at the end
    // makes permanent.
    const char *schema = "CREATE TABLE RKVersion (uuid TEXT, masterUuid TEXT, isInTrash INTEGER);"
                         "CREATE TABLE RKMaster (uuid TEXT, imagePath TEXT, isInTrash INTEGER);"
                         "CREATE TABLE RKAlbum (uuid TEXT, name TEXT, albumType INTEGER);"
                         "CREATE TABLE RKCustomSortOrder (containerUuid TEXT, objectUuid TEXT);"
                         "BEGIN;";
    bool ok = sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
    // Once a statement fails, ok stays false and the later ones are skipped, COMMIT included;
    // closing the connection then rolls the open transaction back.
    const auto run = [&](const QByteArray &sql) {
        ok = ok && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    // Generated in SQL: a recursive counter instead of a million statements.
    const QByteArray n = QByteArray::number(photos);
    // In SQLite || binds tighter than %, so i % 365 needs its parentheses. The comparison yields 1
    // or 0: master 400 gets the path 2019/35/IMG_400.JPG and is marked as trashed, like every
    // fiftieth.
    run("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + n
        + ") INSERT INTO RKMaster SELECT 'M' || hex(randomblob(8)) || i, '2019/' || (i % 365) || '/IMG_' || i || "
          "'.JPG', i % 50 = 0 FROM c;");
    // One version per master: the leading M of the uuid is replaced by V, and the full master uuid
    // is kept as the link. No version is itself marked as trashed.
    run("INSERT INTO RKVersion SELECT 'V' || substr(uuid, 2), uuid, 0 FROM RKMaster;");
    // The comparison adds 1 for every twentieth album, so 100 albums get type 2 and the other
    // 1,900 type 1.
    run("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + QByteArray::number(kAlbums)
        + ") INSERT INTO RKAlbum SELECT 'A' || hex(randomblob(8)), 'Album ' || i, 1 + (i % 20 = 0) FROM c;");
    // Fresh tables number their rows from 1 without gaps, so a remainder plus one always finds a
    // row, by direct rowid lookup. With 100,000 photos, i = 1 joins album row 1920 and version row
    // 4730.
    run("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + QByteArray::number(photos * 3 / 2)
        + ") INSERT INTO RKCustomSortOrder SELECT (SELECT uuid FROM RKAlbum WHERE rowid = 1 + (c.i * 7919) % "
        + QByteArray::number(kAlbums) + "), (SELECT uuid FROM RKVersion WHERE rowid = 1 + (c.i * 104729) % " + n
        + ") FROM c;");
    run("COMMIT;");
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // The counts are positional: a photo count can only follow a track count.
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int photos = argc > 2 ? std::atoi(argv[2]) : 100000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    const QString music = dir.path() + QStringLiteral("/iTunes");
    QDir().mkpath(music);
    writeMusicLibrary(music + QStringLiteral("/iTunes Library.xml"), tracks);
    std::printf("music library: %d tracks, %.0f MB of XML\n", tracks,
                double(QFileInfo(music + QStringLiteral("/iTunes Library.xml")).size()) / 1e6);
    // Taken after the XML is generated, so the generator's own peak counts as part of the
    // baseline.
    const double before = peakMegabytes();
    // Stays -1 if no notification arrives, which tells that case from a library with 0 items.
    qsizetype items = -1;
    // Its address serves as the sender: the observer is registered for it and both reads pass it.
    const int source = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        kAppSupporItemsDidload, &source,
        [&](const platform::Notification &n) { items = n.userInfo().value(kAppItems).toList().size(); });
    QElapsedTimer timer;
    timer.start();
    // The clock stops when this call returns. Nothing here waits for the notification, so a count
    // other than -1 shows that it had arrived by the time of the print.
    QVBRiTunesSupport::sharedControl()->itemsInfoWithItemLibraryPath(music, &source);
    const double first = double(timer.nsecsElapsed()) / 1e9;
    std::printf("  first read: %.2f s, %lld items, peak resident %.0f MB (%.0f MB before)\n", first,
                static_cast<long long>(items), peakMegabytes(), before);
    timer.restart();
    QVBRiTunesSupport::sharedControl()->itemsInfoWithItemLibraryPath(music, &source);
    std::printf("  second read of the unchanged file: %.3f s\n", double(timer.nsecsElapsed()) / 1e9);
    // The callback writes to items by reference, so it must not outlive that variable.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    const QString library = dir.path() + QStringLiteral("/Photos Library.photoslibrary");
    // SQLite creates a missing database file but not its folder.
    QDir().mkpath(library + QStringLiteral("/database"));
    if (!writePhotosDatabase(library + QStringLiteral("/database/Photos.db"), photos))
        return 1;
    // Restarted after the database is written, so generation is not timed.
    timer.restart();
    const auto albums = QVBRPhotosSupport::sharedControl()->albumsWithPath(library);
    // A photo listed in two albums counts twice. The timer is read after this loop, so the figure
    // includes the counting.
    size_t children = 0;
    for (const auto &album : albums)
        children += album.children.size();
    std::printf("photos library: %d masters, %d albums, %d memberships\n  albumsWithPath: %.2f s, %zu albums, "
                "%zu photos listed\n",
                photos, kAlbums, photos * 3 / 2, double(timer.nsecsElapsed()) / 1e9, albums.size(), children);
    // The targets are not checked here: a slow run also ends with 0.
    return 0;
}
