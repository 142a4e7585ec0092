/*
 * Checks the two readers under threads. The first test takes each reader's answer on the main
 * thread, then lets four threads repeat the same calls and counts every answer that differs. The
 * second points the readers at FIFOs from a helper thread with a deadline, so that a blocked open
 * shows up as a failure instead of hanging the run.
 */
#include "library/media/QVExifImage.h"
#include "library/media/QVSongTagCntrl.h"

#include "MediaFixtures.h"
#include "TestEnv.h"
#include "platform/PathBytes.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace mediafixtures;

// Both readers keep no state: list cells of several threads may ask at once,
// and every thread gets what one thread alone gets.
TEST(MediaReadersThreadsTest, ReadFromSeveralThreadsAtOnce)
{
    testenv::TempTree tree;
    const QString song = tree.path(QStringLiteral("song.flac"));
    ASSERT_TRUE(writeSong(song, flacStream(), SongTags{QStringLiteral("Title"), {}, {}, {}, QStringLiteral("1999")}));
    const QString photo = tree.path(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(writeImage(photo, QSize(40, 30), "JPEG"));
    ASSERT_TRUE(writeExif(photo, {{"Exif.Image.Model", "Model"},
                                  {"Exif.Image.Orientation", "6"},
                                  {"Exif.Photo.DateTimeOriginal", "2010:07:15 08:30:00"},
                                  {"Exif.GPSInfo.GPSLatitude", "45/1 0/1 0/1"}}));
    const std::optional<QVSongInfo> songAlone =
        QVSongTagCntrl::sharedControl()->songMetatadaWithURL(song, std::nullopt, true);
    const std::optional<QVEXIFStruct> photoAlone = QVExifImage::sharedControl()->exifInfoWithURL(photo, 0);
    // Needed before the comparison as well: two empty optionals are equal, so readers that always
    // failed would otherwise pass.
    ASSERT_TRUE(songAlone);
    ASSERT_TRUE(photoAlone);
    ASSERT_EQ(songAlone->year, 1999);
    // Orientation 6 is a quarter turn, so the 40 x 30 picture is reported with a width of 30.
    ASSERT_EQ(photoAlone->width, 30u);

    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The threads share the locals by reference and only read the expected records; the atomic
        // counter is all they write. The joins below must run before these locals go.
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                if (QVSongTagCntrl::sharedControl()->songMetatadaWithURL(song, std::nullopt, true) != songAlone)
                    ++mismatches;
                if (QVExifImage::sharedControl()->exifInfoWithURL(photo, 0) != photoAlone)
                    ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// A FIFO opened for reading waits for a writer: the readers must not open one.
TEST(MediaReadersThreadsTest, SpecialFilesAreNotOpened)
{
    testenv::TempTree tree;
    for (const char *name : {"pipe.mp3", "pipe.jpg"}) {
        const QString path = tree.path(QLatin1String(name));
        ASSERT_EQ(::mkfifo(platform::bytesOfPath(path).constData(), 0600), 0);
        // The path is captured by value because a detached thread can outlive this loop pass.
        std::packaged_task<bool()> read([path] {
            return !QVSongTagCntrl::sharedControl()->songMetatadaWithURL(path, std::nullopt, false)
                   && !QVExifImage::sharedControl()->exifInfoWithURL(path, 0);
        });
        // The future has to be taken before the task is moved into the thread.
        std::future<bool> answered = read.get_future();
        std::thread reader(std::move(read));
        // A future from a packaged_task does not wait in its destructor, so the test can leave
        // while the reader is still stuck.
        if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            reader.detach(); // blocked for good: the process ends it
            FAIL() << name << " was opened";
        }
        reader.join();
        EXPECT_TRUE(answered.get()) << name;
    }
}
