/*
 * Each test writes an iTunes property list into a temporary folder, has QVBRiTunesSupport read it,
 * and checks the resulting containers, titles, IDs and notifications. The helpers build track and
 * playlist dictionaries, the fixture turns them into XML at Music/iTunes, and the read yields
 * either nothing or one root whose first container holds the file tracks. When there are playlists
 * to show, a second container holds them. Items travel as variants and are unwrapped before
 * comparison. The reader is obtained through sharedControl() and not created per test, so a test
 * has to write its library before it reads and cannot count on a fresh reader.
 */
#include "library/interface/QVImageCatalog.h"
#include "library/libraries/QVBRiTunesSupport.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/PropertyList.h"
#include "TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The persistent ID is a QVariant so that a test can pass text, a number of the wrong type, or
// nothing. An invalid variant leaves the key out altogether, which is a different input from a key
// with an unusable value.
QVariantMap track(qint64 id, const QString &location, const QVariant &persistentID = QVariant(),
                  const QString &type = QStringLiteral("File"))
{
    QVariantMap t{{QStringLiteral("Track ID"), id},
                  {QStringLiteral("Track Type"), type},
                  {QStringLiteral("Location"), location},
                  {QStringLiteral("Name"), QStringLiteral("song")}};
    if (persistentID.isValid())
        t.insert(QStringLiteral("Persistent ID"), persistentID);
    return t;
}

// Track numbers go in without a check against the Tracks dictionary, so a test can refer to a
// track that does not exist. The order of the list becomes the order of "Playlist Items".
QVariantMap playlist(qint64 id, const QString &name, const QList<qint64> &tracks, bool smart = false)
{
    QVariantList items;
    for (qint64 t : tracks)
        items.append(QVariantMap{{QStringLiteral("Track ID"), t}});
    QVariantMap p{
        {QStringLiteral("Playlist ID"), id}, {QStringLiteral("Name"), name}, {QStringLiteral("Playlist Items"), items}};
    // The key is left out for ordinary playlists instead of being set to false, so its presence is
    // what sets a smart playlist apart in these inputs.
    if (smart)
        p.insert(QStringLiteral("Smart Info"), QByteArray("\x01\x02", 2));
    return p;
}

// Encodes everything but unreserved characters and the slash: "/My Song #1" becomes
// "/My%20Song%20%231". Left raw, the # would start a URL fragment and cut the path short.
QString fileURL(const QString &path)
{
    return QStringLiteral("file://localhost") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// Keeps order and length: one pointer comes out for each variant that goes in, so indexes in the
// result match positions in the reader's list.
std::vector<std::shared_ptr<QViTunesItem>> tracksOf(const QVariantList &items)
{
    std::vector<std::shared_ptr<QViTunesItem>> out;
    for (const QVariant &item : items)
        out.push_back(platform::sharedFromVariant<QViTunesItem>(item));
    return out;
}

// GoogleTest constructs the fixture anew for each test, so each one starts with its own temporary
// tree. The reader pointer is borrowed and is not deleted here.
class ITunesLibraryReaderTest : public testing::Test
{
protected:
    void writeLibrary(const QVariant &top, const QString &name = QStringLiteral("iTunes Library.xml"))
    {
        writeRaw(platform::propertyListToXml(top), name);
    }
    // Takes bytes as they are, for content the property list writer would not produce, such as
    // plain text, cut-off XML or a document with its own DOCTYPE. The relative path leads to the
    // same directory as `folder`.
    void writeRaw(const QByteArray &content, const QString &name = QStringLiteral("iTunes Library.xml"))
    {
        tree.createFile(QStringLiteral("Music/iTunes/") + name, content);
    }
    QVBRiTunesSupport::Containers read() { return reader->collectionsSource(folder); }

    // The containers of the root: the all-tracks list and the playlists' list.
    std::shared_ptr<QVAppSourceContainerItem> allTracks(const QVBRiTunesSupport::Containers &tree)
    {
        // An empty result gives a null pointer, but a root without children is not handled:
        // front() on an empty list is undefined. Tests check the number of roots before they
        // dereference the result.
        return tree.empty() ? nullptr : tree.front()->containers().front();
    }

    // Has to be declared before the two paths below, because members are initialised in
    // declaration order and both initialisers call createDir() on it.
    testenv::TempTree tree;
    QString folder = tree.createDir(QStringLiteral("Music/iTunes"));
    QString songs = tree.createDir(QStringLiteral("Music/iTunes/Media"));
    QVBRiTunesSupport *reader = QVBRiTunesSupport::sharedControl();
};

} // namespace

// Goes from no file to the older name alone and then to both names side by side, so the last step
// shows which name wins.
TEST_F(ITunesLibraryReaderTest, TheNewerFileNameIsReadFirst)
{
    // QString compares null and empty as equal, so this accepts either as the answer for "no
    // library".
    EXPECT_EQ(reader->databasePathWithPath(folder), QString());
    writeLibrary(QVariantMap{{QStringLiteral("Tracks"), QVariantMap{}}}, QStringLiteral("iTunes Music Library.xml"));
    EXPECT_EQ(reader->databasePathWithPath(folder), folder + QStringLiteral("/iTunes Music Library.xml"));
    // This dictionary has no Tracks key and could not be read as a library, yet its path is
    // returned below. The choice depends on which file is there, not on what it contains.
    writeLibrary(QVariantMap{}, QStringLiteral("iTunes Library.xml"));
    EXPECT_EQ(reader->databasePathWithPath(folder), folder + QStringLiteral("/iTunes Library.xml"));
    EXPECT_EQ(reader->databasePathWithPath(QString()), QString());
}

// Four tracks go in and three come out. A QVariantMap iterates by key, so with keys "1" to "4" and
// the URL track dropped, indexes 0, 1 and 2 stand for tracks 1, 3 and 4.
TEST_F(ITunesLibraryReaderTest, FileTracksBecomeItemsAttachedByTheirDecodedLocation)
{
    // This file really exists, which is why path() is filled for track 1 and empty for track 3,
    // whose location points nowhere. The name mixes a space, # and % to exercise the decoding.
    const QString spaced = tree.createFile(QStringLiteral("Music/iTunes/Media/My Song #1 100%.mp3"), "id3");
    writeLibrary(QVariantMap{
        {QStringLiteral("Tracks"),
         QVariantMap{{QStringLiteral("1"), track(1, fileURL(spaced), QStringLiteral("0123456789ABCDEF"))},
                     {QStringLiteral("2"),
                      track(2, QStringLiteral("http://radio.example/stream"), QVariant(), QStringLiteral("URL"))},
                     {QStringLiteral("3"), track(3, QStringLiteral("file:///gone/b.m4a"), QStringLiteral("0"))},
                     {QStringLiteral("4"), track(4, QStringLiteral("file://localhost/a%2Fb.mp3"))}}}});
    const auto containers = read();
    ASSERT_EQ(containers.size(), 1u);
    const auto all = allTracks(containers);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->isAllItems());
    EXPECT_EQ(all->tickStatus(), 1);
    EXPECT_EQ(all->itemsToSearchCount(), 3u);
    const auto tracks = tracksOf(all->itemsToSearch());
    ASSERT_EQ(tracks.size(), 3u) << "the stream is no file track";
    EXPECT_EQ(tracks[0]->url().toLocalFile(), spaced);
    EXPECT_EQ(tracks[0]->path(), spaced);
    EXPECT_TRUE(tracks[0]->url().toString(QUrl::FullyEncoded).contains(QStringLiteral("My%20Song%20%231%20100%25")))
        << "percent escapes kept";
    // The text is read as hexadecimal. All 16 digits count, so the value needs a full 64-bit
    // integer.
    EXPECT_EQ(tracks[0]->itemID(), 0x0123456789ABCDEFull);
    EXPECT_EQ(tracks[0]->trackID(), 1);
    // The library has no playlists, so nothing has assigned a project ID to the track.
    EXPECT_FALSE(tracks[0]->projectID());
    // A track whose file is gone is still handed over; 0 is a persistent ID.
    EXPECT_EQ(tracks[1]->url().toLocalFile(), QStringLiteral("/gone/b.m4a"));
    EXPECT_EQ(tracks[1]->path(), QString());
    EXPECT_EQ(tracks[1]->itemID(), 0u);
    // %2F is decoded to a real slash, so "a%2Fb.mp3" turns into a file b.mp3 inside a directory a.
    EXPECT_EQ(tracks[2]->url().toLocalFile(), QStringLiteral("/a/b.mp3"));
    EXPECT_FALSE(tracks[2]->itemID());
    EXPECT_EQ(containers.front()->containers().size(), 1u) << "no playlists, no list container";
    EXPECT_TRUE(containers.front()->isParent());
}

// Eight playlists are written and five are expected in the tree. Smart ones come first, and each
// of the two groups is sorted by name.
TEST_F(ITunesLibraryReaderTest, PlaylistsBuildTheTreeSmartOnesFirstEachByName)
{
    QVariantMap tracks;
    for (qint64 id = 1; id <= 4; ++id)
        tracks.insert(QString::number(id), track(id, QStringLiteral("file:///m/%1.mp3").arg(id)));
    // This playlist and the next two are the ones left out, each marked by one extra key: Master,
    // Distinguished Kind or Folder. The first two hold valid tracks, so it is the key that
    // excludes them. Having no tracks is no reason for exclusion, as the playlist "empty" stays in
    // the tree.
    QVariantMap master = playlist(100, QStringLiteral("Library"), {1, 2, 3, 4});
    master.insert(QStringLiteral("Master"), true);
    QVariantMap music = playlist(101, QStringLiteral("Music"), {1, 2});
    music.insert(QStringLiteral("Distinguished Kind"), 4);
    QVariantMap folderList = playlist(102, QStringLiteral("A folder"), {});
    folderList.insert(QStringLiteral("Folder"), true);
    writeLibrary(
        QVariantMap{{QStringLiteral("Tracks"), tracks},
                    {QStringLiteral("Playlists"),
                     QVariantList{master, music, folderList, playlist(7, QStringLiteral("zebra"), {1, 99}),
                                  playlist(8, QStringLiteral("Apple"), {2, 1}), playlist(9, QStringLiteral("empty"), {}),
                                  playlist(5, QStringLiteral("recent"), {1, 2, 3}, true),
                                  playlist(6, QStringLiteral("Best"), {4}, true)}}});
    const auto containers = read();
    ASSERT_EQ(containers.size(), 1u);
    ASSERT_EQ(containers.front()->containers().size(), 2u);
    // Index 1 is the playlists' container; index 0 is the all-tracks list that allTracks()
    // returns.
    const auto list = containers.front()->containers()[1];
    EXPECT_TRUE(list->isParent());
    // For this container the count is that of its playlists. Their entries would add up to 7 (1 +
    // 3 + 2 + 0 + 1), and the distinct tracks to 4.
    EXPECT_EQ(list->itemsToSearchCount(), 5u);
    QStringList names;
    QList<qint64> ids;
    for (const auto &c : list->containers()) {
        names << c->title();
        // The static cast is unchecked and relies on the children of this container being
        // QViTunesLibrary objects. Dereferencing projectID() needs a value, which holds here
        // because each listed playlist has an integer ID.
        ids << *std::static_pointer_cast<QViTunesLibrary>(c)->projectID();
        EXPECT_EQ(c->parentCollection(), list);
    }
    // The number in a title counts resolved tracks, not entries: "zebra" lists 1 and 99, but there
    // is no track 99, so it shows (1).
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Best - (1)"), QStringLiteral("recent - (3)"), QStringLiteral("Apple - (2)"),
                           QStringLiteral("empty - (0)"), QStringLiteral("zebra - (1)")}));
    EXPECT_EQ(ids, (QList<qint64>{6, 5, 8, 9, 7}));
    EXPECT_EQ(list->containers()[0]->image(), QStringLiteral("smartplaylist_10"));
    EXPECT_EQ(list->containers()[2]->image(), QStringLiteral("playlist_10"));
    EXPECT_EQ(list->image(), QStringLiteral("playlist_10"));
    EXPECT_EQ(allTracks(containers)->image(), QStringLiteral("itunes_music_playlist"));
    // Each picture the tree names is drawn.
    for (const auto &container : {list, allTracks(containers), list->containers()[0]})
        EXPECT_FALSE(QVImageCatalog::imageNamed(container->image()).isNull()) << container->image().toStdString();

    // A smart playlist's items come out reversed; the others in order.
    const auto recent = tracksOf(list->containers()[1]->itemsToSearch());
    ASSERT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent[0]->trackID(), 3);
    EXPECT_EQ(recent[2]->trackID(), 1);
    const auto apple = tracksOf(list->containers()[2]->itemsToSearch());
    EXPECT_EQ(apple[0]->trackID(), 2);

    // One shared item per track; the last playlist in that order wins projectID.
    const auto all = tracksOf(allTracks(containers)->itemsToSearch());
    ASSERT_EQ(all.size(), 4u);
    // Compares addresses, not contents: reversed, "recent" is 3, 2, 1, so its last item must be
    // the very object that heads the all-tracks list.
    EXPECT_EQ(all[0].get(), recent[2].get());
    EXPECT_EQ(all[0]->projectID(), 7) << "zebra comes last";
    // Playlists are applied in tree order 6, 5, 8, 9, 7, each overwriting the ID of its tracks.
    // Track 1 goes through 5 and 8 to 7, track 2 through 5 to 8, track 3 is only in 5 and track 4
    // only in 6.
    EXPECT_EQ(all[1]->projectID(), 8);
    EXPECT_EQ(all[2]->projectID(), 5);
    EXPECT_EQ(all[3]->projectID(), 6);
}

// Each entry breaks one expectation about type or content. A bad required field removes the track,
// while a bad optional one only leaves that value unset.
TEST_F(ITunesLibraryReaderTest, WrongTypesCountAsMissing)
{
    // Tracks 1, 7 and 8 survive. Dropped are a non-dictionary (2), a text or absent Track ID (3,
    // 4), a numeric or unusable Location (5, 6), and a numeric or empty Track Type (9, 10).
    QVariantMap tracks{
        {QStringLiteral("1"), track(1, QStringLiteral("file:///m/1.mp3"), QStringLiteral("AA"))},
        {QStringLiteral("2"), QStringLiteral("not a dictionary")},
        {QStringLiteral("3"), QVariantMap{{QStringLiteral("Track ID"), QStringLiteral("3")},
                                          {QStringLiteral("Track Type"), QStringLiteral("File")},
                                          {QStringLiteral("Location"), QStringLiteral("file:///m/3.mp3")}}},
        {QStringLiteral("4"), QVariantMap{{QStringLiteral("Track Type"), QStringLiteral("File")},
                                          {QStringLiteral("Location"), QStringLiteral("file:///m/4.mp3")}}},
        {QStringLiteral("5"), QVariantMap{{QStringLiteral("Track ID"), 5},
                                          {QStringLiteral("Track Type"), QStringLiteral("File")},
                                          {QStringLiteral("Location"), 12345}}},
        {QStringLiteral("6"), track(6, QStringLiteral("no url at all"))},
        {QStringLiteral("7"), track(7, QStringLiteral("file:///m/7.mp3"), 255)},
        {QStringLiteral("8"), track(8, QStringLiteral("file:///m/8.mp3"), QStringLiteral("-1"))},
        {QStringLiteral("9"), QVariantMap{{QStringLiteral("Track ID"), 9},
                                          {QStringLiteral("Track Type"), 1},
                                          {QStringLiteral("Location"), QStringLiteral("file:///m/9.mp3")}}},
        {QStringLiteral("10"), track(10, QStringLiteral("file:///m/10.mp3"), QVariant(), QString())},
    };
    // A dictionary in place of the items array counts as no items, so the playlist stays and is
    // titled "odd - (0)".
    QVariantMap itemsAsDictionary = playlist(20, QStringLiteral("odd"), {});
    itemsAsDictionary.insert(QStringLiteral("Playlist Items"), QVariantMap{{QStringLiteral("Track ID"), 1}});
    // Neither the text ID nor the numeric name is converted. The playlist still appears, with an
    // empty name, the title " - (1)" and no project ID.
    QVariantMap idAsText = playlist(21, QStringLiteral("text id"), {1});
    idAsText.insert(QStringLiteral("Playlist ID"), QStringLiteral("21"));
    idAsText.insert(QStringLiteral("Name"), 42);
    // Of the four entries only the dictionary with the integer 7 resolves to a track, hence
    // "entries - (1)". The others are a string, a text ID and an empty dictionary.
    QVariantMap entries = playlist(22, QStringLiteral("entries"), {});
    entries.insert(QStringLiteral("Playlist Items"),
                   QVariantList{QStringLiteral("x"), QVariantMap{{QStringLiteral("Track ID"), QStringLiteral("1")}},
                                QVariantMap{{QStringLiteral("Track ID"), 7}}, QVariantMap{}});
    writeLibrary(QVariantMap{{QStringLiteral("Tracks"), tracks},
                             {QStringLiteral("Playlists"),
                              QVariantList{QStringLiteral("not a playlist"), itemsAsDictionary, idAsText, entries}}});
    const auto containers = read();
    ASSERT_EQ(containers.size(), 1u);
    const auto all = tracksOf(allTracks(containers)->itemsToSearch());
    QList<qint64> ids;
    for (const auto &t : all)
        ids << *t->trackID();
    // QVariantMap orders its keys as text, with "10" before "2", so sorting keeps this check
    // independent of the order in which tracks come out.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (QList<qint64>{1, 7, 8}));
    for (const auto &t : all) {
        if (t->trackID() == 1)
            EXPECT_EQ(t->itemID(), 0xAAu);
        else
            EXPECT_FALSE(t->itemID()) << "a number or \"-1\" is no persistent ID";
    }
    const auto list = containers.front()->containers()[1];
    // The bare string in the Playlists array is skipped without costing the three dictionaries
    // beside it.
    ASSERT_EQ(list->containers().size(), 3u);
    QStringList titles;
    for (const auto &c : list->containers())
        titles << c->title();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral(" - (1)"), QStringLiteral("entries - (1)"), QStringLiteral("odd - (0)")}));
    EXPECT_FALSE(std::static_pointer_cast<QViTunesLibrary>(list->containers()[0])->projectID());
}

// Runs each unusable input through both entry points: the direct read must return an empty result,
// and the notifying call must still post exactly once.
TEST_F(ITunesLibraryReaderTest, WhatIsNoLibraryGivesNoTreeAndANotificationWithoutUserInfo)
{
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"no file", QByteArray()},
        {"empty file", QByteArray("")},
        {"not a property list", "Just some text\n"},
        {"truncated", platform::propertyListToXml(QVariantMap{{QStringLiteral("Tracks"), QVariantMap{}}}).left(60)},
        {"array at the top", platform::propertyListToXml(QVariantList{1})},
        {"no Tracks", platform::propertyListToXml(QVariantMap{{QStringLiteral("Playlists"), QVariantList{}}})},
        {"empty Tracks", platform::propertyListToXml(QVariantMap{{QStringLiteral("Tracks"), QVariantMap{}}})},
        {"Tracks as an array",
         platform::propertyListToXml(
             QVariantMap{{QStringLiteral("Tracks"), QVariantList{track(1, QStringLiteral("file:///m/1.mp3"))}}})},
    };
    int posts = 0;
    // The marker makes the dictionary non-empty at the start, so the first isEmpty() check can
    // pass only if the observer has replaced it. In later cases the counter is what proves a new
    // post.
    QVariantMap lastInfo{{QStringLiteral("marker"), 1}};
    // Only the address matters: it identifies the sender when observing and again when the reader
    // is called.
    const int source = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("appSupporItemsDidload"), &source, [&](const platform::Notification &n) {
            ++posts;
            lastInfo = n.userInfo();
        });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the previous case. Without this, "no file" would depend on its place
        // in the table.
        QFile::remove(folder + QStringLiteral("/iTunes Library.xml"));
        // "no file" and "empty file" both carry no bytes, so the name decides whether anything is
        // written at all.
        if (qstrcmp(c.name, "no file") != 0)
            writeRaw(c.content);
        EXPECT_TRUE(read().empty());
        // Taken after read(), so the comparison below counts only what the notifying call posts.
        // It also requires delivery to be synchronous, as nothing here waits for it.
        const int before = posts;
        reader->itemsInfoWithItemLibraryPath(folder, &source);
        EXPECT_EQ(posts, before + 1) << "posted before returning";
        EXPECT_TRUE(lastInfo.isEmpty());
    }
    // A library whose tracks are no file tracks still has a tree: an empty list.
    writeLibrary(QVariantMap{
        {QStringLiteral("Tracks"), QVariantMap{{QStringLiteral("1"), track(1, QStringLiteral("file:///m/1.mp3"),
                                                                           QVariant(), QStringLiteral("Remote"))}}}});
    reader->itemsInfoWithItemLibraryPath(folder, &source);
    // The key is checked first because value() on a missing key would also convert to an empty
    // list, which would hide the difference between an empty library and a failed read.
    ASSERT_TRUE(lastInfo.contains(QStringLiteral("appItems")));
    EXPECT_TRUE(lastInfo.value(QStringLiteral("appItems")).toList().isEmpty());
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// The playlist names track 1 twice and track 3 not at all, yet the notification must hold three
// items: they follow the Tracks dictionary, not the playlists.
TEST_F(ITunesLibraryReaderTest, TheNotificationCarriesEveryFileTrackOnce)
{
    QVariantMap tracks;
    for (qint64 id = 1; id <= 3; ++id)
        tracks.insert(QString::number(id), track(id, QStringLiteral("file:///m/%1.mp3").arg(id)));
    writeLibrary(QVariantMap{{QStringLiteral("Tracks"), tracks},
                             {QStringLiteral("Playlists"), QVariantList{playlist(5, QStringLiteral("p"), {1, 1, 2})}}});
    QVariantList items;
    const QString source = QStringLiteral("the source");
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("appSupporItemsDidload"), source,
        [&](const platform::Notification &n) { items = n.userInfo().value(QStringLiteral("appItems")).toList(); });
    reader->itemsInfoWithItemLibraryPath(folder, source);
    // Removed before the first assertion that can return early, since the callback writes to a
    // local captured by reference.
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    const auto all = tracksOf(items);
    ASSERT_EQ(all.size(), 3u);
    for (const auto &t : all)
        ASSERT_TRUE(t);
}

TEST_F(ITunesLibraryReaderTest, AnEntityDeclarationExpandsAndFetchesNothing)
{
    // The file exists with known content, so finding no "SECRET" later cannot be put down to a
    // missing target.
    const QString secret = tree.createFile(QStringLiteral("secret.txt"), "SECRET");
    // Declares one external and one internal entity and uses both in the Location, where expanded
    // text would show up in the track's URL.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist [<!ENTITY leak SYSTEM \"file://"
                           + platform::bytesOfPath(secret)
                           + "\">"
                             "<!ENTITY big \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">]>\n"
                             "<plist version=\"1.0\"><dict><key>Tracks</key><dict><key>1</key><dict>"
                             "<key>Track ID</key><integer>1</integer><key>Track Type</key><string>File</string>"
                             "<key>Location</key><string>file:///m/&leak;&big;.mp3</string>"
                             "</dict></dict></dict></plist>\n";
    writeRaw(xml);
    const auto containers = read();
    // Both outcomes are accepted, an empty result or a tree. What counts is that no URL contains
    // the replacement text of either entity.
    if (!containers.empty()) {
        for (const auto &t : tracksOf(allTracks(containers)->itemsToSearch())) {
            EXPECT_FALSE(t->url().toString().contains(QStringLiteral("SECRET")));
            EXPECT_FALSE(t->url().toString().contains(QStringLiteral("aaaa")));
        }
    }
}

// Covers stopping halfway, the collecting flag during and after a read, and a complete read that
// follows a stopped one.
TEST_F(ITunesLibraryReaderTest, AStopTestEndsTheReadWithNothing)
{
    QVariantMap tracks;
    for (qint64 id = 1; id <= 50; ++id)
        tracks.insert(QString::number(id), track(id, QStringLiteral("file:///m/%1.mp3").arg(id)));
    writeLibrary(QVariantMap{{QStringLiteral("Tracks"), tracks}});
    int asked = 0;
    bool collecting = false;
    EXPECT_TRUE(reader
                    ->sourceContentAtPath(folder, false,
                                          [&] {
                                              // Sampled inside the callback, the only point where
                                              // this test can observe the reader while it is at
                                              // work.
                                              collecting = reader->isCollecting();
                                              return ++asked >= 3; // a delegate, once stopped, stays stopped
                                          })
                    .empty());
    // Calls 1 and 2 answer false and the third true, which ends the track loop. One more question
    // after the loop also gets true and ends the read, making 4 calls for 50 tracks.
    EXPECT_EQ(asked, 4) << "the track loop ends at the first YES, and the read after it";
    EXPECT_TRUE(collecting);
    EXPECT_FALSE(reader->isCollecting());

    reader->setWasOpened(true);
    // The empty braces pass no stop test, and the read then runs to its end.
    EXPECT_EQ(reader->sourceContentAtPath(folder, false, {}).size(), 1u);
    EXPECT_FALSE(reader->wasOpened()) << "cleared by a read that produced a tree";
}

// Preferences are written below the test environment's home directory, and the first entry of the
// recent-databases array supplies the path.
TEST_F(ITunesLibraryReaderTest, TheDefaultLibraryComesFromTheApplicationsPreferences)
{
    EXPECT_EQ(reader->defaultLibrarySourcePath(), QString());
    const QString prefs = testenv::home() + QStringLiteral("/Library/Preferences");
    QDir().mkpath(prefs);
    // ASSERT_TRUE needs a function returning void, which this lambda is. A failure leaves only the
    // lambda, not the test. Truncate discards the content written by the previous call.
    const auto writePrefs = [&](const QByteArray &content) {
        QFile file(prefs + QStringLiteral("/com.apple.iApps.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    writePrefs(platform::propertyListToXml(QVariantMap{
        {QStringLiteral("iTunesRecentDatabases"),
         QVariantList{fileURL(folder + QStringLiteral("/iTunes Library.xml")), QStringLiteral("file:///other")}}}));
    // The first of the two entries is used, and the name of the XML file is cut off to give its
    // folder.
    EXPECT_EQ(reader->defaultLibrarySourcePath(), folder);
    // No library file has been written yet, so validity at this point rests on the folder being
    // there, not on a readable library.
    EXPECT_EQ(reader->validDefaultLibrarySourcePath(), folder);
    writeLibrary(QVariantMap{
        {QStringLiteral("Tracks"), QVariantMap{{QStringLiteral("1"), track(1, QStringLiteral("file:///m/1.mp3"))}}}});
    EXPECT_EQ(reader->collectionsSource(QString()).size(), 1u) << "no path: the default library";
    // QString() is null while "" is empty but not null. The two compare equal with ==, so the
    // reader has to tell them apart in another way to treat them differently.
    EXPECT_TRUE(reader->collectionsSource(QStringLiteral("")).empty()) << "an empty path: nothing";

    writePrefs(platform::propertyListToXml(
        QVariantMap{{QStringLiteral("iTunesRecentDatabases"), QVariantList{QStringLiteral("file:///nowhere/Music")}}}));
    EXPECT_EQ(reader->defaultLibrarySourcePath(), QStringLiteral("/nowhere/Music"));
    // The plain getter reports the recorded path even though it does not exist; the validating one
    // returns an empty string for it.
    EXPECT_EQ(reader->validDefaultLibrarySourcePath(), QString());
    // In turn: unparsable content, a number instead of the array, an empty array, an entry that is
    // not text, and text that is no URL.
    for (const QByteArray &bad :
         {QByteArray("garbage"), platform::propertyListToXml(QVariantMap{{QStringLiteral("iTunesRecentDatabases"), 3}}),
          platform::propertyListToXml(QVariantMap{{QStringLiteral("iTunesRecentDatabases"), QVariantList{}}}),
          platform::propertyListToXml(QVariantMap{{QStringLiteral("iTunesRecentDatabases"), QVariantList{7}}}),
          platform::propertyListToXml(
              QVariantMap{{QStringLiteral("iTunesRecentDatabases"), QVariantList{QStringLiteral("no url")}}})}) {
        writePrefs(bad);
        EXPECT_EQ(reader->defaultLibrarySourcePath(), QString());
    }
}

// Pointer identity tells a reused tree from a newly built one.
TEST_F(ITunesLibraryReaderTest, AnUnchangedFileIsNotParsedAgainAndAChangedOneIs)
{
    const auto library = [](int count) {
        QVariantMap tracks;
        for (qint64 id = 1; id <= count; ++id)
            tracks.insert(QString::number(id), track(id, QStringLiteral("file:///m/%1.mp3").arg(id)));
        return QVariantMap{{QStringLiteral("Tracks"), tracks}};
    };
    writeLibrary(library(2));
    // Held to the end of the test, so the address of the first tree cannot be reused by a later
    // one and the inequality check further down stays meaningful.
    const auto first = read();
    ASSERT_EQ(first.size(), 1u);
    const auto again = read();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.front().get(), first.front().get()) << "the same file: the same tree";

    // The music application rewrites its file in place (same size here, new time).
    const QString file = folder + QStringLiteral("/iTunes Library.xml");
    QByteArray content = testenv::contents(file);
    // Both names have the same length, so the file size stays the same and only the modification
    // time reveals the change. Track 1 is not touched.
    content.replace("2.mp3", "9.mp3");
    tree.createFile(QStringLiteral("Music/iTunes/iTunes Library.xml"), content,
                    QDateTime::currentDateTime().addSecs(10)); // file times are coarser than two writes

    const auto changed = read();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed.front().get(), first.front().get());
    const auto tracks = tracksOf(allTracks(changed)->itemsToSearch());
    ASSERT_EQ(tracks.size(), 2u);
    // Index 1 is still the track with ID 2; only its location was edited.
    EXPECT_EQ(tracks[1]->url().toLocalFile(), QStringLiteral("/m/9.mp3"));

    // A read that was stopped is not kept.
    writeLibrary(library(5));
    // The stop test answers true from its first call, so this read ends empty although the file
    // holds five tracks.
    EXPECT_TRUE(reader->collectionsSource(folder, [] { return true; }).empty());
    // The file has not changed since the stopped read. Had that empty result been kept, it would
    // be returned here and allTracks() would give a null pointer instead of five tracks.
    EXPECT_EQ(tracksOf(allTracks(read())->itemsToSearch()).size(), 5u);
}
