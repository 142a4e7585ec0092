#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include <gtest/gtest.h>

class QTemporaryDir;

namespace testenv {

// Every test runs with its own HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR below a fresh temporary folder.
// The shared test main calls this before each test; tests may call it too.
void installFreshEnvironment();

// The temporary root of the running test (holds home/, config/, data/, ...).
QString root();
QString home();

// Runs the event loop until cond() holds or the deadline passes; answers cond().
bool waitFor(const std::function<bool()> &cond, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Called on the main thread: runs the event loop until every call queued to
// the main thread before this one (platform::runOnMain) has run; answers
// false when that took longer than timeout.
bool runQueuedMainCalls(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A folder tree for one test. Paths are relative to the tree's root.
// Probes of the file-operation tests; none follows a final symbolic link.
// The bytes of a file, or "<missing>" when it cannot be read.
QByteArray contents(const QString &path);
// Something is at path, a dangling symbolic link included.
bool exists(const QString &path);
// lstat of path; all zero when nothing is there.
struct stat statOf(const QString &path);
// Names in a folder, hidden ones included (no temporary copy may stay behind).
QStringList namesIn(const QString &folder);
// A chain of levels folders named name below the open folder parentFd, made
// with mkdirat and openat so that no path is ever longer than a name; answers
// the last one's descriptor (or -1).
int makeChain(int parentFd, const char *name, int levels);
// Empties a folder whatever its depth, holding one descriptor at a time (the
// tree's own clean-up works by paths, which fail past PATH_MAX).
void emptyFolder(const QString &path);

// Cases that need an ordinary user live in suites named *AsUserTest: ctest
// runs them in entries of their own, the binary unprivileged (see
// CMakeLists.txt). Why this process is no ordinary user, probed with a real
// write into a folder that is read-only to it (root and CAP_DAC_OVERRIDE
// write there anyway); empty for an ordinary user.
QString whyNotAnOrdinaryUser();
// Whether a case that cannot run for want of an ordinary user, or of the
// test mounts, fails instead of skipping: VELMORA_REQUIRE_UNPRIVILEGED is set
// (CI sets it).
bool ordinaryUserRequired();
// The folder of the mounts that tests/common/test-mounts.sh made (given in
// VELMORA_TEST_MOUNTS), or empty with the reason in why.
QString testMounts(QString *why);

class TempTree
{
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    QString root() const;
    QString path(const QString &relative) const;

    // Creates the parents as needed; an invalid mtime leaves the time as written.
    QString createFile(const QString &relative, const QByteArray &data = QByteArray(),
                       const QDateTime &mtime = QDateTime());
    QString createDir(const QString &relative);
    bool removeFile(const QString &relative);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace testenv

// Skips the case, or fails it where an ordinary user is required.
#define TESTENV_SKIP_OR_FAIL(why)                                                  \
    do {                                                                           \
        if (::testenv::ordinaryUserRequired())                                     \
            FAIL() << qPrintable(why) << " (VELMORA_REQUIRE_UNPRIVILEGED is set)"; \
        else                                                                       \
            GTEST_SKIP() << qPrintable(why);                                       \
    } while (false)

// At the start of an *AsUserTest case: the process must be an ordinary user.
#define TESTENV_REQUIRE_ORDINARY_USER()                            \
    do {                                                           \
        const QString whyNot_ = ::testenv::whyNotAnOrdinaryUser(); \
        if (!whyNot_.isEmpty())                                    \
            TESTENV_SKIP_OR_FAIL(whyNot_);                         \
    } while (false)

// Sets folder to the test mounts' folder, or skips or fails the case.
#define TESTENV_REQUIRE_TEST_MOUNTS(folder)       \
    do {                                          \
        QString whyNot_;                          \
        folder = ::testenv::testMounts(&whyNot_); \
        if (folder.isEmpty())                     \
            TESTENV_SKIP_OR_FAIL(whyNot_);        \
    } while (false)
