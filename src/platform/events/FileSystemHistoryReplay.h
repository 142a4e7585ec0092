#pragma once

#include "platform/events/DirectoryTreeWalk.h"
#include "platform/events/FileSystemEventHistorySource.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Rebuilds the history of one root since the owner's index was last in step
// with it: the tree on disk is walked once (lstat per file, nothing read or
// hashed) and compared with the index's snapshot. A file on disk without an
// entry is created, an entry whose file is gone is removed, a size or date
// that differs is modified. Entries below a folder that could not be read, or
// that was left out, are not reported removed: what cannot be seen is not
// claimed gone.
class FileSystemHistoryReplay : private DirectoryTreeWalk::Visitor
{
public:
    // enterFolder runs for each folder before it is read (the stream adds its
    // watch there); false leaves the folder out. stop ends the walk early.
    FileSystemHistoryReplay(std::string root, FileSystemSnapshot snapshot, const FileSystemEventHistorySource *admission,
                            std::function<bool(const std::string &)> enterFolder, const std::atomic<bool> *stop);

    // False when the root could not be read; nothing is then reported.
    bool run(dev_t device);

    // (absolute path, flags), created and modified in walk order, then removed.
    std::vector<std::pair<std::string, quint32>> takeEvents() { return std::move(m_events); }

private:
    bool enterFolder(const std::string &path) override;
    void folderUnreadable(const std::string &path) override;
    void item(const std::string &folder, std::string_view name, unsigned char type, const struct stat *st) override;
    bool wantsItemStat() const override { return true; }
    bool shouldStop() const override;

    bool isBelowUnreadable(const std::string &relative) const;

    std::string m_root;
    FileSystemSnapshot m_snapshot;
    const FileSystemEventHistorySource *m_admission;
    std::function<bool(const std::string &)> m_enterFolder;
    const std::atomic<bool> *m_stop;
    std::vector<std::string> m_unreadable; // relative folder paths with a trailing "/"
    std::vector<std::pair<std::string, quint32>> m_events;
    std::string m_relative; // scratch, reused per file
};

} // namespace platform
