// Reading a file's tags, picture data or preview never opens it for
// writing: a close after writing reads as a change to every watcher of the
// folder (ours, backups, sync clients), even when nothing was written.
#include "library/media/QVExifImage.h"
#include "library/media/QVSongTagCntrl.h"
#include "platform/quicklook/PreviewRenderer.h"

#include "FolderEvents.h"
#include "MediaFixtures.h"
#include "TestEnv.h"

#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include <vector>

using namespace mediafixtures;

namespace {

// Makes all the files first, then watches their folder while every file goes through the tag
// reader, the image reader and the preview renderer, and finally looks at which opens were seen.
TEST(ReadOnlyOpensTest, TagsPicturesAndPreviewsOpenTheFileForReadingOnly)
{
    testenv::TempTree tree;
    const SongTags tags{QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"),
                        QStringLiteral("Jazz"), QStringLiteral("2004")};
    // Keeps the outcome beside the path, since an ASSERT cannot stand inside the initializer list
    // that makes the files.
    struct Made
    {
        QString path;
        bool made;
    };
    const std::vector<Made> files = {
        {tree.path(QStringLiteral("song.mp3")), writeSong(tree.path(QStringLiteral("song.mp3")), mpegStream(), tags)},
        {tree.path(QStringLiteral("song.flac")), writeSong(tree.path(QStringLiteral("song.flac")), flacStream(), tags)},
        {tree.path(QStringLiteral("song.m4a")), writeSong(tree.path(QStringLiteral("song.m4a")), mp4AudioStream(), tags)},
        {tree.path(QStringLiteral("photo.jpg")),
         writeImage(tree.path(QStringLiteral("photo.jpg")), QSize(64, 48), "JPEG")
             && writeExif(tree.path(QStringLiteral("photo.jpg")), {{"Exif.Image.Make", "Canon"}})},
        {tree.path(QStringLiteral("picture.png")),
         writeImage(tree.path(QStringLiteral("picture.png")), QSize(20, 10), "PNG")},
    };
    for (const Made &file : files)
        ASSERT_TRUE(file.made) << file.path.toStdString();
    // Starts after the fixtures are written; begun earlier, it could report the test's own writes.
    testenv::FolderEvents events(tree.root());
    ASSERT_TRUE(events.isValid());

    for (const Made &file : files) {
        // The answers are dropped because just the opens matter here. Each file goes to all three
        // whatever its type, so a reader that opens a foreign format for writing is caught too.
        QVSongTagCntrl::sharedControl()->songMetatadaWithURL(file.path, std::nullopt, true);
        QVExifImage::sharedControl()->exifInfoWithURL(file.path, 0);
        platform::PreviewRenderer::renderFile(file.path, QSize(200, 200));
    }

    // Gathers the events before written() and opened() are asked.
    events.collect();
    EXPECT_TRUE(events.written().isEmpty()) << events.written().join(u',').toStdString();
    // Without this, readers that opened nothing at all would pass the check above.
    EXPECT_FALSE(events.opened().isEmpty()) << "the files were read";
    // Runs after the events were gathered, so this extra read has no part in the checks above.
    ASSERT_TRUE(QVSongTagCntrl::sharedControl()->songMetatadaWithURL(files[0].path, std::nullopt, true).has_value())
        << "read-only, the tags are still read";
}

} // namespace
