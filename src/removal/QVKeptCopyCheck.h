#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

// Proves, just before a copy leaves its place, that its bytes equal those of a
// copy of its group that stays. The index reuses a stored hash while size and
// date are unchanged, so a file rewritten with its date put back (cp -p,
// rsync -t, tar x, touch -d) still sits in its old group although it is now
// unique on disk.
//
// The comparisons of a transfer run are made ahead of it on a few threads, a
// short way ahead only, and each is taken just before its file moves; a file
// or kept copy that changed in between is compared again then.
class QVKeptCopyCheck
{
public:
    enum class Verdict {
        Same,           // equal to one of the kept copies
        Differs,        // a kept copy was read, and none is equal
        KeptUnreadable, // no kept copy could be read
        ItemUnreadable, // the copy itself could not be read
        Stopped,        // the session was stopped meanwhile
        SameFile,       // a kept copy is this very file under another name
    };
    // What identifies a file's state: its inode, size and both change times.
    struct Stamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        struct timespec modified = {};
        struct timespec changed = {};
        bool operator==(const Stamp &other) const;
    };
    struct Result
    {
        Verdict verdict = Verdict::KeptUnreadable;
        QString keptPath;         // the equal copy (Same)
        QStringList comparedKept; // every kept copy that was read
        Stamp item;
        Stamp kept;
    };
    struct Task
    {
        QString path;
        QStringList keptPaths; // in order of preference
    };
    using StopFlag = std::function<bool()>;

    // Compares the file at path with each kept copy in turn until one holds the same bytes.
    static Result compare(const QString &path, const QStringList &keptPaths, const StopFlag &stopped);
    // The stamp of what is at path now (no link followed); false when nothing is there.
    static bool stampOf(const QString &path, Stamp *stamp);
    // Whether one of the kept paths names the file of the stamp itself (same
    // device and inode: a hard link, a bind mount, a folder reached through a
    // link): removing the copy would free nothing, and a bind mount would lose it.
    static bool isNamedByKept(const Stamp &item, const QStringList &keptPaths);
    // The same for the file now at path; false when nothing is there.
    static bool isNamedByKept(const QString &path, const QStringList &keptPaths);
    static int defaultThreads();
    // Comparisons handed out but not yet taken, at most.
    static constexpr std::size_t kLookAhead = 32;

    // Starts comparing the tasks (a task without kept copies is skipped).
    QVKeptCopyCheck(std::vector<Task> tasks, StopFlag stopped, int threads = defaultThreads());
    ~QVKeptCopyCheck();
    QVKeptCopyCheck(const QVKeptCopyCheck &) = delete;
    QVKeptCopyCheck &operator=(const QVKeptCopyCheck &) = delete;

    // The verdict on task index for the file now at path: waits for it, and
    // compares again when path is not the task's or either file changed since.
    Result take(std::size_t index, const QString &path);
    bool hasKeptCopies(std::size_t index) const
    {
        return index < m_tasks.size() && !m_tasks[index].keptPaths.isEmpty();
    }

private:
    void work();

    std::vector<Task> m_tasks;
    std::vector<Result> m_results;
    std::vector<bool> m_done;
    StopFlag m_stopped;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;  // the next task to hand out
    std::size_t m_taken = 0; // tasks below it have been taken
    bool m_ending = false;
    std::vector<std::thread> m_threads;
};
