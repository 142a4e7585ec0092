/*
 * Compares one folder tree on disk with a snapshot of relative paths, sizes and dates, and
 * collects the differences as events. run() starts the walk, which calls back into enterFolder(),
 * folderUnreadable() and item(). Each snapshot entry met on disk is erased, so what remains at the
 * end is what vanished. The snapshot is used up this way, and one object serves one comparison.
 */
#include "platform/events/FileSystemHistoryReplay.h"

#include "platform/events/FileSystemEvent.h"
#include "platform/files/FileTime.h"

#include <dirent.h>

namespace platform {

FileSystemHistoryReplay::FileSystemHistoryReplay(std::string root, FileSystemSnapshot snapshot,
                                                 const FileSystemEventHistorySource *admission,
                                                 std::function<bool(const std::string &)> enterFolder,
                                                 const std::atomic<bool> *stop)
    : m_root(std::move(root)), m_snapshot(std::move(snapshot)), m_admission(admission),
      m_enterFolder(std::move(enterFolder)), m_stop(stop)
{
}

bool FileSystemHistoryReplay::run(dev_t device)
{
    m_events.clear();
    if (!DirectoryTreeWalk::walk(m_root, device, *this, true))
        return false;
    // A walk cut short leaves entries it never reached, which must not be reported as removed.
    if (shouldStop())
        return true;
    // What is left of the snapshot was not found on disk.
    for (const auto &[relative, entry] : m_snapshot) {
        Q_UNUSED(entry);
        if (!isBelowUnreadable(relative))
            m_events.emplace_back(m_root + relative,
                                  kFSEventStreamEventFlagItemRemoved | kFSEventStreamEventFlagItemIsFile);
    }
    m_snapshot.clear();
    return true;
}

bool FileSystemHistoryReplay::enterFolder(const std::string &path)
{
    if (!m_enterFolder || m_enterFolder(path))
        return true;
    // Left out (a second path to a folder watched already, as a bind mount
    // gives): not seen, so what the snapshot holds below it is not gone.
    folderUnreadable(path);
    return false;
}

void FileSystemHistoryReplay::folderUnreadable(const std::string &path)
{
    // With root "/data", the path "/data/a" is kept as "/a/". The closing slash stops it from also
    // covering "/ab/x". The root itself becomes "/", which covers every entry.
    std::string relative = path.substr(m_root.size());
    relative += '/';
    m_unreadable.push_back(std::move(relative));
}

bool FileSystemHistoryReplay::isBelowUnreadable(const std::string &relative) const
{
    for (const std::string &folder : m_unreadable) {
        if (relative.compare(0, folder.size(), folder) == 0)
            return true;
    }
    return false;
}

void FileSystemHistoryReplay::item(const std::string &folder, std::string_view name, unsigned char type,
                                   const struct stat *st)
{
    if (type != DT_REG || !st)
        return;
    m_relative.assign(folder, m_root.size());
    m_relative += '/';
    m_relative += name;
    // Leaving before the lookup keeps an entry for a file no longer admitted in the snapshot, so
    // run() reports it as removed.
    if (m_admission && !m_admission->admitsFile(m_relative))
        return;

    const auto it = m_snapshot.find(m_relative);
    if (it == m_snapshot.end()) {
        m_events.emplace_back(folder + '/' + std::string(name),
                              kFSEventStreamEventFlagItemCreated | kFSEventStreamEventFlagItemIsFile);
        return;
    }
    // Compared before the erase, which invalidates the iterator. Both values must match exactly,
    // so snapshot dates have to come from the same conversion.
    const bool changed = it->second.size != quint64(st->st_size) || it->second.modified != secondsSince2001(st->st_mtim);
    m_snapshot.erase(it);
    if (changed)
        m_events.emplace_back(m_root + m_relative,
                              kFSEventStreamEventFlagItemModified | kFSEventStreamEventFlagItemIsFile);
}

bool FileSystemHistoryReplay::shouldStop() const
{
    return m_stop && m_stop->load(std::memory_order_relaxed);
}

} // namespace platform
