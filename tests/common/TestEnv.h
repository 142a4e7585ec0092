#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

#include <sys/stat.h>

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
bool waitFor(const std::function<bool()> &cond,
             std::chrono::milliseconds timeout = std::chrono::seconds(5));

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
