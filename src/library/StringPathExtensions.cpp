/*
 * Turns a leading "~" into the user's home folder. Paths that don't qualify return before any
 * lookup; the others take the home from the environment, then from the user database, where an
 * empty string means failure.
 */
#include "library/StringPathExtensions.h"

#include "platform/PathBytes.h"

#include <QByteArray>
#include <QFile>

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

QString homeFromUserDatabase()
{
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no limit, hence the fallback size.
    std::vector<char> buffer(size_t(suggested > 0 ? suggested : 4096));
    for (int attempt = 0; attempt < 6; ++attempt) {
        struct passwd entry = {};
        struct passwd *found = nullptr;
        const int rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            // ERANGE means the entry didn't fit: 4096 bytes grow to 16384, then 65536.
            buffer.resize(buffer.size() * 4);
            continue;
        }
        // A user without an entry gives rc 0 with found null, so both are tested.
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return QString();
        return platform::pathFromBytes(found->pw_dir);
    }
    return QString();
}

} // namespace

QString RealHomeDirectory()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return platform::pathFromBytes(home);
    const QString fromDatabase = homeFromUserDatabase();
    return fromDatabase.isEmpty() ? QStringLiteral("/") : fromDatabase;
}

QString stringByExpandingTildeInPathIsForActualHome(const QString &path, bool actualHome)
{
    Q_UNUSED(actualHome)
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    if (path.size() > 1 && path.at(1) != QLatin1Char('/'))
        return path;
    QString home = RealHomeDirectory();
    // "/" as home: "~/x" must give "/x", not "//x".
    if (home.endsWith(QLatin1Char('/')) && path.size() > 1)
        home.chop(1);
    // "~" alone adds an empty string, so a home of "/" must keep its slash above.
    return home + path.mid(1);
}
