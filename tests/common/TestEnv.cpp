/*
 * Gives each test its own folders on disk and the helpers to fill, inspect and remove them. A
 * fresh environment points HOME and the XDG variables into a new temporary root, which replaces
 * and deletes the one before; TempTree offers separate trees that vanish with their object. Most
 * helpers turn a path into its raw bytes and use POSIX calls, so names that are not UTF-8 survive.
 * Both kinds of folder are emptied by descriptor first, and QTemporaryDir then removes what is
 * left.
 */
#include "TestEnv.h"

#include "platform/PathBytes.h"
#include "platform/threads/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace testenv {

namespace {

// QTemporaryDir removes by Qt's names, which miss a name that is not UTF-8:
// such files are unlinked by their bytes first.
struct EmptiedFirst
{
    void operator()(QTemporaryDir *dir) const
    {
        // The order matters: deleting the object makes Qt remove the folder by path, which works
        // once the names it cannot express are gone.
        if (dir && dir->isValid())
            emptyFolder(dir->path());
        delete dir;
    }
};

std::unique_ptr<QTemporaryDir, EmptiedFirst> &currentRoot()
{
    static std::unique_ptr<QTemporaryDir, EmptiedFirst> dir;
    return dir;
}

void setFolderVariable(const char *name, const QString &path, mode_t mode = 0755)
{
    // The mode given at creation is subject to the umask, so it is set again explicitly; the
    // runtime folder needs exactly 0700, as it must be closed to other users.
    QDir().mkpath(path);
    ::chmod(platform::bytesOfPath(path).constData(), mode);
    qputenv(name, platform::bytesOfPath(path));
}

} // namespace

void installFreshEnvironment()
{
    std::unique_ptr<QTemporaryDir, EmptiedFirst> dir(
        new QTemporaryDir(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX")));
    if (!dir->isValid())
        qFatal("cannot create a temporary test folder");
    const QString base = dir->path();
    setFolderVariable("HOME", base + QStringLiteral("/home"));
    setFolderVariable("XDG_CONFIG_HOME", base + QStringLiteral("/config"));
    setFolderVariable("XDG_DATA_HOME", base + QStringLiteral("/data"));
    setFolderVariable("XDG_CACHE_HOME", base + QStringLiteral("/cache"));
    setFolderVariable("XDG_RUNTIME_DIR", base + QStringLiteral("/runtime"), 0700);
    // The previous root is deleted by this assignment, when the variables already point into the
    // new one, so they never name a removed folder.
    currentRoot() = std::move(dir);
}

QString root()
{
    return currentRoot() ? currentRoot()->path() : QString();
}
QString home()
{
    return root() + QStringLiteral("/home");
}

bool waitFor(const std::function<bool()> &cond, std::chrono::milliseconds timeout)
{
    // Events are processed between checks of the condition, so timers and queued calls that it
    // depends on can run.
    return QTest::qWaitFor(cond, int(timeout.count()));
}

bool runQueuedMainCalls(std::chrono::milliseconds timeout)
{
    // The main thread's calls run one at a time in the order they were queued.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared, not local, because after a timeout the queued call may still run when
    // this function has returned.
    platform::runOnMain([ran] { ran->store(true); });
    return waitFor([ran] { return ran->load(); }, timeout);
}

// On the path's own bytes: QFile would open another name when it is not UTF-8.
QByteArray contents(const QString &path)
{
    // By the path's bytes: QFile would lose those of a name that is not UTF-8.
    const int fd = ::open(platform::bytesOfPath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    // An empty file gives an empty array, while a file that cannot be opened or fails midway gives
    // the marker text, dropping the bytes read so far.
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ::close(fd);
            return got < 0 ? QByteArray("<missing>") : bytes;
        }
        bytes.append(buffer, got);
    }
}

bool exists(const QString &path)
{
    struct stat st;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return ::lstat(platform::bytesOfPath(path).constData(), &st) == 0;
}

struct stat statOf(const QString &path)
{
    // Zeroed first, so a path that cannot be examined yields a size and mode of 0 rather than
    // stray memory.
    struct stat st = {};
    ::lstat(platform::bytesOfPath(path).constData(), &st);
    return st;
}

QStringList namesIn(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(platform::bytesOfPath(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << platform::pathFromBytes(entry->d_name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

// Tests the right itself instead of the user id: it tries to create a file in a folder of mode
// 0555. An ordinary user is refused and the answer is empty; a process that may override
// permissions succeeds, and the answer says why the case cannot run.
QString whyNotAnOrdinaryUser()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/velmora-probe-XXXXXX"));
    if (!dir.isValid())
        return QStringLiteral("cannot make a folder to probe the rights of this process");
    const QByteArray folder = platform::bytesOfPath(dir.path());
    ::chmod(folder.constData(), 0555);
    const QByteArray probe = folder + "/probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.constData());
    }
    ::chmod(folder.constData(), 0700);
    if (fd < 0)
        return QString();
    return QStringLiteral("this process writes into read-only folders (uid %1): the case needs an ordinary user, "
                          "as its ctest entry *.as_user gives it")
        .arg(::geteuid());
}

bool ordinaryUserRequired()
{
    const QByteArray value = qgetenv("VELMORA_REQUIRE_UNPRIVILEGED");
    // Any value but an empty one or "0" counts as yes, even "false".
    return !value.isEmpty() && value != "0";
}

QString testMounts(QString *why)
{
    // The reason is written just when the answer is empty, and the pointer must not be null. The
    // file "ready" has to be there too, so a folder without finished mounts is not used.
    const QString folder = qEnvironmentVariable("VELMORA_TEST_MOUNTS");
    if (folder.isEmpty()) {
        *why = QStringLiteral("no test mounts: VELMORA_TEST_MOUNTS is not set (the ctest entry *.as_user sets it)");
        return QString();
    }
    if (!QFileInfo::exists(folder + QStringLiteral("/ready"))) {
        *why = QStringLiteral("no test mounts in %1: tests/common/test-mounts.sh makes them, as root").arg(folder);
        return QString();
    }
    return folder;
}

TempTree::TempTree() : m_dir(std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-tree-XXXXXX")))
{
    if (!m_dir->isValid())
        qFatal("cannot create a temporary tree");
}

TempTree::~TempTree()
{
    // As for the test's root: names that are not UTF-8 go by their bytes.
    if (m_dir->isValid())
        emptyFolder(m_dir->path());
}

QString TempTree::root() const
{
    return m_dir->path();
}

QString TempTree::path(const QString &relative) const
{
    return relative.isEmpty() ? root() : root() + QLatin1Char('/') + relative;
}

QString TempTree::createFile(const QString &relative, const QByteArray &data, const QDateTime &mtime)
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot create %s", qPrintable(p));
    f.write(data);
    f.close();
    // The times are set after closing, since writing would move them again. Access and
    // modification time get the same value: 1500 ms becomes 1 s and 500000000 ns.
    if (mtime.isValid()) {
        const qint64 ms = mtime.toMSecsSinceEpoch();
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = ms / 1000;
        times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
        ::utimensat(AT_FDCWD, platform::bytesOfPath(p).constData(), times, 0);
    }
    return p;
}

QString TempTree::createDir(const QString &relative)
{
    const QString p = path(relative);
    QDir().mkpath(p);
    return p;
}

bool TempTree::removeFile(const QString &relative)
{
    return QFile::remove(path(relative));
}

// A chain of levels folders named name below the open folder parentFd, made
// with mkdirat and openat so that no path is ever longer than a name; answers
// the last one's descriptor (or -1).
int makeChain(int parentFd, const char *name, int levels)
{
    // Works on a duplicate, so the caller's descriptor stays open. The caller must close the
    // result as well; with 0 levels it is the duplicate of the parent.
    int fd = ::dup(parentFd);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        // A folder that already exists is a failure too, so the chain is made of new folders only.
        if (::mkdirat(fd, name, 0755) != 0) {
            ::close(fd);
            return -1;
        }
        const int next = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

namespace {

std::vector<std::string> namesInFolder(int fd)
{
    std::vector<std::string> names;
    // Opening "." gives a listing position of its own, which a duplicate would share with fd. The
    // stream takes this descriptor over, so closedir closes it and fd stays usable.
    const int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    while (const dirent *entry = dir ? ::readdir(dir) : nullptr) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, ".."))
            names.emplace_back(entry->d_name);
    }
    if (dir)
        ::closedir(dir);
    return names;
}

} // namespace

// Empties a folder whatever its depth, holding one descriptor at a time (the
// tree's own clean-up works by paths, which fail past PATH_MAX).
void emptyFolder(const QString &path)
{
    // Walks down and up with a single current folder. For a/b/file it enters a, then b (depth 2),
    // unlinks the file, climbs to a and lists it again, removes the now empty b, climbs to depth 0
    // and removes a.
    int current = ::open(platform::bytesOfPath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int depth = 0;
    while (current >= 0) {
        bool descended = false;
        for (const std::string &name : namesInFolder(current)) {
            struct stat st;
            // Links are not followed, so a link to a folder is unlinked as an entry and its target
            // keeps its contents.
            if (::fstatat(current, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISDIR(st.st_mode)) {
                ::unlinkat(current, name.c_str(), 0);
            } else if (::unlinkat(current, name.c_str(), AT_REMOVEDIR) != 0) {
                const int child = ::openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (child < 0)
                    continue;
                ::close(current);
                current = child;
                ++depth;
                descended = true;
                // The remaining names belong to the folder just left, so the list is dropped and
                // read anew on the way back up.
                break;
            }
        }
        if (descended)
            continue;
        // Depth 0 is the folder passed in: it stays, emptied, and the walk must not climb above
        // it.
        if (depth == 0)
            break;
        const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = parent;
        --depth;
    }
    if (current >= 0)
        ::close(current);
}

} // namespace testenv
