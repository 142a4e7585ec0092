#include "sources/store/QVDatabaseCopy.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <sqlite3.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withoutExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that begins the name (".vdb") is no extension.
    return dot > slash + 1 ? path.left(dot) : path;
}

bool exists(const QString &path)
{
    struct stat st = {};
    return ::lstat(platform::bytesOfPath(path).constData(), &st) == 0;
}

} // namespace

QString QVDatabaseCopy::oldCopyPath(const QString &databasePath, const struct timespec &sinceEpoch)
{
    // Integer fields, not a double through a locale-aware formatter: always
    // "." and exactly the clock's microseconds.
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%lld.%06ld", static_cast<long long>(sinceEpoch.tv_sec),
                  static_cast<long>(sinceEpoch.tv_nsec / 1000));
    return withoutExtension(databasePath) + QString::fromLatin1(stamp) + QStringLiteral(".vdb");
}

QString QVDatabaseCopy::newOldCopyPath(const QString &databasePath)
{
    struct timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now.tv_nsec -= now.tv_nsec % 1000;
    QString path = oldCopyPath(databasePath, now);
    for (int attempt = 0; attempt < 1000 && exists(path); ++attempt) {
        now.tv_nsec += 1000;
        if (now.tv_nsec >= 1000000000) {
            now.tv_nsec -= 1000000000;
            ++now.tv_sec;
        }
        path = oldCopyPath(databasePath, now);
    }
    return path;
}

bool QVDatabaseCopy::backupDatabase(sqlite3 *db, const QString &path)
{
    if (!db || path.isEmpty() || exists(path))
        return false;
    const QByteArray file = platform::bytesOfPath(path);
    sqlite3 *copy = nullptr;
    int rc = sqlite3_open_v2(file.constData(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // A copy that lives for one job needs no journal and no flushes: after a
    // crash it is only deleted.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(copy, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        if (sqlite3_backup *backup = sqlite3_backup_init(copy, "main", db, "main")) {
            rc = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? finished : rc;
        } else {
            rc = sqlite3_errcode(copy);
        }
    }
    if (rc != SQLITE_OK)
        qCWarning(lcVelmora, "copy of the index: %s", copy ? sqlite3_errmsg(copy) : sqlite3_errstr(rc));
    if (sqlite3_close(copy) != SQLITE_OK && rc == SQLITE_OK)
        rc = SQLITE_ERROR;
    if (rc != SQLITE_OK) {
        ::unlink(file.constData());
        ::unlink((file + "-journal").constData());
        return false;
    }
    return true;
}
