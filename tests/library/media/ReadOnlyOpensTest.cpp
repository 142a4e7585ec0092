// Reading a file's tags, picture data or preview never opens it for
// writing: a close after writing reads as a change to every watcher of the
// folder (ours, backups, sync clients), even when nothing was written.
#include "library/media/QVExifImage.h"
#include "library/media/QVSongTagCntrl.h"
#include "platform/quicklook/PreviewRenderer.h"

#include "MediaFixtures.h"
#include "TestEnv.h"

#include <QFile>
#include <QSize>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace mediafixtures;

namespace {

// The folder's events from now on: what was written, and what was opened.
class FolderEvents
{
public:
    explicit FolderEvents(const QString &folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_OPEN);
    }
    ~FolderEvents()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isValid() const { return m_fd >= 0; }
    // Names of the files closed after writing, modified or changed in their
    // attributes; opens counts the opens seen.
    QStringList written(int *opens)
    {
        QStringList names;
        *opens = 0;
        alignas(struct inotify_event) char buffer[8192];
        struct pollfd ready = {m_fd, POLLIN, 0};
        while (::poll(&ready, 1, 200) > 0) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + at);
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (event->mask & IN_OPEN)
                    ++*opens;
                if (event->mask & (IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB))
                    names << name;
                at += ssize_t(sizeof(struct inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd;
};

TEST(ReadOnlyOpensTest, TagsPicturesAndPreviewsOpenTheFileForReadingOnly)
{
    testenv::TempTree tree;
    const SongTags tags{QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"),
                        QStringLiteral("Jazz"), QStringLiteral("2004")};
    struct Made
    {
        QString path;
        bool made;
    };
    const std::vector<Made> files = {
        {tree.path(QStringLiteral("song.mp3")), writeSong(tree.path(QStringLiteral("song.mp3")), mpegStream(), tags)},
        {tree.path(QStringLiteral("song.flac")), writeSong(tree.path(QStringLiteral("song.flac")), flacStream(), tags)},
        {tree.path(QStringLiteral("song.m4a")), writeSong(tree.path(QStringLiteral("song.m4a")), mp4AudioStream(), tags)},
        {tree.path(QStringLiteral("photo.jpg")), writeImage(tree.path(QStringLiteral("photo.jpg")), QSize(64, 48), "JPEG")
                                                     && writeExif(tree.path(QStringLiteral("photo.jpg")),
                                                                  {{"Exif.Image.Make", "Canon"}})},
        {tree.path(QStringLiteral("picture.png")), writeImage(tree.path(QStringLiteral("picture.png")), QSize(20, 10), "PNG")},
    };
    for (const Made &file : files)
        ASSERT_TRUE(file.made) << file.path.toStdString();
    FolderEvents events(tree.root());
    ASSERT_TRUE(events.isValid());
    int opens = 0;
    ASSERT_TRUE(events.written(&opens).isEmpty()) << "the fixtures are written before the watch";

    for (const Made &file : files) {
        QVSongTagCntrl::sharedControl()->songMetatadaWithURL(file.path, std::nullopt, true);
        QVExifImage::sharedControl()->exifInfoWithURL(file.path, 0);
        platform::PreviewRenderer::renderFile(file.path, QSize(200, 200));
    }

    const QStringList written = events.written(&opens);
    EXPECT_TRUE(written.isEmpty()) << written.join(u',').toStdString();
    EXPECT_GT(opens, 0) << "the files were read";
    ASSERT_TRUE(QVSongTagCntrl::sharedControl()->songMetatadaWithURL(files[0].path, std::nullopt, true).has_value())
        << "read-only, the tags are still read";
}

} // namespace
