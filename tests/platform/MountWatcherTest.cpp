#include "platform/volumes/MountWatcher.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <mutex>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using platform::MountWatcher;
using platform::Volumes;

namespace {

// The mount text that the fixture's Volumes reads, changed by the test, and
// an eventfd that stands for the kernel's "the table changed".
class MountWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(m_eventFd, 0);
        Volumes::Backend b;
        b.readMountInfo = [this] {
            std::lock_guard lock(m_mutex);
            return m_text;
        };
        m_volumes = std::make_shared<const Volumes>(b);
        setTable({kRoot});
    }
    void TearDown() override
    {
        if (m_eventFd >= 0)
            ::close(m_eventFd);
    }

    MountWatcher::ChangeSource source()
    {
        MountWatcher::ChangeSource s;
        s.open = [this] { return ::dup(m_eventFd); };
        s.events = POLLIN;
        s.acknowledge = [](int fd) {
            quint64 count;
            while (::read(fd, &count, sizeof count) > 0) {}
        };
        return s;
    }

    void setTable(std::initializer_list<const char *> lines)
    {
        std::lock_guard lock(m_mutex);
        m_text.clear();
        for (const char *l : lines)
            m_text += QByteArray(l) + '\n';
    }
    void announceChange()
    {
        const quint64 one = 1;
        ASSERT_EQ(::write(m_eventFd, &one, sizeof one), ssize_t(sizeof one));
    }

    void record(MountWatcher &watcher)
    {
        QObject::connect(&watcher, &MountWatcher::volumeMounted, &watcher,
                         [this](const QString &p) { m_notices << QStringLiteral("mounted ") + p; });
        QObject::connect(&watcher, &MountWatcher::volumeUnmounted, &watcher,
                         [this](const QString &p) { m_notices << QStringLiteral("unmounted ") + p; });
    }

    static constexpr const char *kRoot = "1 0 8:1 / / rw - ext4 /dev/sda1 rw";
    static constexpr const char *kUsb = "20 1 8:17 / /media/ann/USB\\040Stick rw - vfat /dev/sdb1 rw";
    static constexpr const char *kCard = "21 1 8:33 / /run/media/ann/CARD rw - exfat /dev/sdc1 rw";
    static constexpr const char *kSnap = "22 1 7:0 / /snap/x/1 ro - squashfs /dev/loop0 ro";
    static constexpr const char *kShm = "23 1 0:40 / /media/ann/.shm rw - tmpfs tmpfs rw";

    std::mutex m_mutex;
    QByteArray m_text;
    int m_eventFd = -1;
    std::shared_ptr<const Volumes> m_volumes;
    QStringList m_notices;
};

} // namespace

TEST_F(MountWatcherTest, ReportsMountsAndUnmountsOfUserVolumes)
{
    MountWatcher watcher(m_volumes, source());
    record(watcher);
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(watcher.isRunning());

    setTable({kRoot, kUsb});
    announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return m_notices.size() == 1; }));
    EXPECT_EQ(m_notices, QStringList{"mounted /media/ann/USB Stick"});

    // One change that takes the stick away and brings a card.
    setTable({kRoot, kCard});
    announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return m_notices.size() == 3; }));
    EXPECT_EQ(m_notices.mid(1), (QStringList{"unmounted /media/ann/USB Stick", "mounted /run/media/ann/CARD"}));
}

TEST_F(MountWatcherTest, SystemMountsAndUnchangedTablesAreNotReported)
{
    MountWatcher watcher(m_volumes, source());
    record(watcher);
    ASSERT_TRUE(watcher.start());

    // Snap and tmpfs mounts come, and a wake-up changes nothing. The notices
    // of one watcher arrive in order, so had any of these been reported it
    // would come before the card's notice.
    setTable({kRoot, kSnap, kShm});
    announceChange();
    announceChange();
    setTable({kRoot, kSnap, kShm, kCard});
    announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return !m_notices.isEmpty(); }));
    EXPECT_EQ(m_notices, QStringList{"mounted /run/media/ann/CARD"});
}

TEST_F(MountWatcherTest, StopsAndDeliversNothingAfterwards)
{
    MountWatcher watcher(m_volumes, source());
    record(watcher);
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(watcher.start()) << "a second start is harmless";
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    watcher.stop();

    // Restarted, it takes the table of that moment as its starting point.
    setTable({kRoot, kUsb});
    ASSERT_TRUE(watcher.start());
    setTable({kRoot, kUsb, kCard});
    announceChange();
    ASSERT_TRUE(testenv::waitFor([&] { return !m_notices.isEmpty(); }));
    EXPECT_EQ(m_notices, QStringList{"mounted /run/media/ann/CARD"});
}

TEST_F(MountWatcherTest, StartFailsWhenTheSourceCannotBeOpened)
{
    MountWatcher::ChangeSource broken = source();
    broken.open = [] { return -1; };
    MountWatcher watcher(m_volumes, broken);
    EXPECT_FALSE(watcher.start());
    EXPECT_FALSE(watcher.isRunning());
}

TEST(MountWatcherSystemTest, WatchesTheRealMountTableAndStops)
{
    // No mount happens here: this only shows that the kernel's table can be
    // watched and that stopping does not hang on the blocked poll().
    MountWatcher watcher;
    ASSERT_TRUE(watcher.start());
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
}
