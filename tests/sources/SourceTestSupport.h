#pragma once

// Fixtures of the source record and registry tests: stored settings written as a
// previous run left them, recorded notifications, and recording fakes of the
// interfaces the shell and the library-application support implement later.
#include "platform/PathBytes.h"
#include "TestEnv.h"
#include "library/QVFilesUtilities.h"
#include "platform/files/Bookmark.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "platform/volumes/MountWatcher.h"
#include "platform/volumes/Volumes.h"
#include "sources/model/QVCriteria.h"
#include "library/apps/QVBRAppsSupport.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVInterfaceCntrlInterface.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sourcetest {

inline const QString kFoldersToObserve = sourcekeys::kFoldersToObserve;

inline QByteArray bookmarkOf(const QString &path)
{
    return QVFilesUtilities::sharedControl()->bookmarkWithURL(QUrl::fromLocalFile(path),
                                                              {QString::fromLatin1(platform::kBookmarkPathKey)});
}

// A stored entry as a new source gets it, for the folder at path.
inline QVariantMap newEntry(const QString &path, bool on = false)
{
    QVariantMap entry = QVSourcesCntrl::newSourceEntry(bookmarkOf(path), QString());
    entry.insert(sourcekeys::kObservingHasStarted, on);
    entry.insert(sourcekeys::kObservingIsOn, on);
    return entry;
}

// The item dictionary the registry makes from an entry.
inline QVariantMap itemFor(const QString &path, const QVariantMap &overrides = {})
{
    QVariantMap item{{sourcekeys::kUrl, QUrl::fromLocalFile(path)},
                     {sourcekeys::kObservingIsOn, false},
                     {sourcekeys::kObservingHasStarted, false},
                     {sourcekeys::kShowAcceptedDupes, false},
                     {sourcekeys::kExcludedByLocation, QVariantList()},
                     {sourcekeys::kRawExcludedExtensions, QVariantList{QStringLiteral("")}},
                     {sourcekeys::kCriteria, QVCriteria::sharedControl()->defaultCriteria()},
                     {sourcekeys::kDatabasePath, QStringLiteral("")}};
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        item.insert(it.key(), it.value());
    return item;
}

// Writes the settings file as a previous run left it, then reloads the
// process-wide store from it, as a new launch would.
inline void writeStoredSettings(const QVariantMap &values)
{
    // The running defaults write on a thread of their own: a write of theirs
    // still under way would land on the file after this one. (A test whose
    // settings cannot be written learns that from its own calls.)
    (void)platform::standardUserDefaults().synchronize();
    {
        platform::UserDefaults previousRun(platform::userDefaultsFile());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ASSERT_TRUE(previousRun.setObject(it.value(), it.key()));
        ASSERT_TRUE(previousRun.synchronize());
    }
    platform::UserDefaults::resetStandardUserDefaultsForTesting();
}

// What the settings file holds now.
inline QVariant storedValue(const QString &key)
{
    EXPECT_TRUE(platform::standardUserDefaults().synchronize());
    platform::UserDefaults reader(platform::userDefaultsFile());
    return reader.objectForKey(key);
}

struct Posted
{
    QString name;
    platform::NotificationObject object;
    QVariantMap userInfo;
    bool onMainThread = false;
};

// Records posts of the given names from any thread. The records live in shared
// storage: a worker's post can still be delivering after the recorder is gone
// (removal does not wait for a running callback).
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QStringList &names)
    {
        for (const QString &name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr,
                [store = m_store](const platform::Notification &n) {
                    QMutexLocker locker(&store->mutex);
                    store->posts.push_back({n.name(), n.object(), n.userInfo(),
                                            QThread::currentThread() == QCoreApplication::instance()->thread()});
                },
                this);
    }
    ~NotificationRecorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<Posted> posts(const QString &name = QString()) const
    {
        QMutexLocker locker(&m_store->mutex);
        std::vector<Posted> result;
        for (const Posted &p : m_store->posts)
            if (name.isEmpty() || p.name == name)
                result.push_back(p);
        return result;
    }
    qsizetype count(const QString &name) const { return qsizetype(posts(name).size()); }

private:
    struct Store
    {
        QMutex mutex;
        std::vector<Posted> posts;
    };
    std::shared_ptr<Store> m_store = std::make_shared<Store>();
};

inline QVSourceItem *recordOf(const Posted &post)
{
    return platform::pointerFromVariant<QVSourceItem>(post.userInfo.value(sourcekeys::kSourceItem));
}

// Stands in for the source list's answer to "removeUnavailableSources" (from
// either table): the registry drops the rows it was told of. Observes until
// owner's observers are removed.
inline void dropUnavailableRowsAsTheSourceListDoes(const std::function<std::shared_ptr<QVSourcesCntrl>()> &registry,
                                                   const void *owner)
{
    platform::NotificationCenter::defaultCenter().addObserver(
        sourcekeys::kRemoveUnavailableSources, nullptr,
        [registry](const platform::Notification &n) {
            QList<qint64> rows;
            for (const QVariant &row : n.userInfo().value(sourcekeys::kIndexes).toList())
                rows.append(row.toLongLong());
            if (const std::shared_ptr<QVSourcesCntrl> target = registry())
                target->removeSourcesAtRows(rows);
        },
        owner);
}

class RecordingInterfaceCntrl : public QVInterfaceCntrlInterface
{
public:
    void setupWindow(bool workLayout) override { calls << QStringLiteral("setupWindow:%1").arg(workLayout); }
    void resizeWindow(bool workLayout) override { calls << QStringLiteral("resizeWindow:%1").arg(workLayout); }
    QWidget *detachableWindow() const override { return nullptr; }
    QStringList calls;
};

// A mount table of one line per mount point.
inline std::shared_ptr<const platform::Volumes> volumesWithMounts(const QStringList &points)
{
    QByteArray text;
    int id = 1;
    for (const QString &point : points) {
        text += QByteArray::number(id) + " 1 8:" + QByteArray::number(id) + " / " + platform::bytesOfPath(point)
                + " rw - ext4 /dev/sda" + QByteArray::number(id) + " rw\n";
        ++id;
    }
    platform::Volumes::Backend backend;
    backend.readMountInfo = [text] { return text; };
    return std::make_shared<const platform::Volumes>(backend);
}

// A mount table whose text the test sets, and mount watchers over it that
// wake when the test announces a change (through an eventfd).
class FakeMountTable
{
public:
    FakeMountTable() : m_eventFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~FakeMountTable()
    {
        if (m_eventFd >= 0)
            ::close(m_eventFd);
    }
    FakeMountTable(const FakeMountTable &) = delete;
    FakeMountTable &operator=(const FakeMountTable &) = delete;

    bool isOpen() const { return m_eventFd >= 0; }
    // Reads of the table on the main thread, which must never wait on it.
    std::atomic<int> readsOnMainThread{0};
    void setText(const QByteArray &text)
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
    // Volumes that read this table; byUuidFolder holds the test's UUID links.
    std::shared_ptr<const platform::Volumes> volumes(const QString &byUuidFolder)
    {
        platform::Volumes::Backend backend;
        backend.readMountInfo = [this] {
            const QCoreApplication *app = QCoreApplication::instance();
            if (app && QThread::currentThread() == app->thread())
                ++readsOnMainThread;
            std::lock_guard lock(m_mutex);
            return m_text;
        };
        backend.byUuidFolder = byUuidFolder;
        return std::make_shared<const platform::Volumes>(backend);
    }
    void announceChange()
    {
        const quint64 one = 1;
        ASSERT_EQ(::write(m_eventFd, &one, sizeof one), ssize_t(sizeof one));
    }
    std::unique_ptr<platform::MountWatcher> watcher(std::shared_ptr<const platform::Volumes> volumes)
    {
        platform::MountWatcher::ChangeSource source;
        source.open = [this] { return ::dup(m_eventFd); };
        source.events = POLLIN;
        source.acknowledge = [](int fd) {
            quint64 count;
            while (::read(fd, &count, sizeof count) > 0) {}
        };
        return std::make_unique<platform::MountWatcher>(std::move(volumes), source);
    }

private:
    int m_eventFd;
    std::mutex m_mutex;
    QByteArray m_text;
};

// No test reads the machine's mounts: bookmarks carry no file-system UUID, and
// only "/" is mounted unless a test says otherwise.
class SourcesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QCoreApplication::processEvents(); // nothing queued by an earlier test runs in this one
        platform::setMountedFileSystemsProvider([] { return QList<platform::MountedFileSystem>(); });
        platform::Volumes::setSharedForTesting(volumesWithMounts({QStringLiteral("/")}));
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        QVBRAppsSupport::sharedControl()->resetForTesting();
        platform::Volumes::setSharedForTesting(nullptr);
        platform::setMountedFileSystemsProvider({});
        platform::setBookmarkResolverForTesting({});
    }

    testenv::TempTree tree;
};

} // namespace sourcetest
