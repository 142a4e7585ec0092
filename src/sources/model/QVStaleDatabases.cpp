/*
 * Deletes the files named in a stored removal list, after checks on their place, name and kind.
 * The clean-up asks of each path in turn whether an index job holds it, whether it exists, whether
 * a source entry still uses it, and whether it qualifies as an export or as a database. Paths are
 * compared as cleaned text first and by the real location of the parent folder afterwards. The
 * holds live in a process-wide table with its own mutex, apart from the stored list, so index jobs
 * can take and drop them while the clean-up runs.
 */
#include "sources/model/QVStaleDatabases.h"

#include "library/ArrayMyExtensions.h"
#include "platform/Log.h"
#include "platform/PathComponents.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/UserDefaults.h"
#include "sources/model/QVSourceKeys.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

using namespace sourcekeys;

namespace {

const QString kDatabaseExtension = QStringLiteral(".vdb");

// Guards g_held. The functions that lock it clean their path first, so the lock covers the table
// access alone.
QMutex g_heldMutex;
// An entry exists only while its count is above zero, so a plain contains answers whether a path
// is held.
QHash<QString, int> g_held; // cleaned path -> holds

// Answers an empty string when the path cannot be resolved, for example because a component is
// missing; the deletable checks take that as a refusal.
QString realPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(platform::bytesOfPath(path).constData(), buffer))
        return QString();
    return platform::pathFromBytes(buffer);
}

// A link counts as an item of its own here.
bool itemExists(const QString &path)
{
    // lstat does not follow a final link, so a dangling link still exists here and goes on to the
    // deletable checks, which turn it down because it is not a regular file.
    struct stat st = {};
    return ::lstat(platform::bytesOfPath(path).constData(), &st) == 0;
}

// QVariant tells the two list types apart, so both must be accepted; toList() converts either one.
bool isListValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

} // namespace

qint64 QVStaleDatabases::indexOfDatabasePathInArray(const QVariantList &entries, const QString &path)
{
    const QString target = platform::cleanAbsolutePath(path);
    // Without this return, a path that cleans to nothing would match the first entry whose stored
    // path also cleans to nothing.
    if (target.isEmpty())
        return kNotFound;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // An element that is not a map gives an empty map here and fails the type test below, yet
        // it still counts in the index that is returned.
        const QVariant used = entries.at(i).toMap().value(kDatabasePath);
        if (used.typeId() == QMetaType::QString && platform::cleanAbsolutePath(used.toString()) == target)
            return i;
    }
    return kNotFound;
}

bool QVStaleDatabases::isDeletableDatabasePath(const QString &path, const QString &databasesFolder)
{
    const QString cleaned = platform::cleanAbsolutePath(path);
    const QString folder = platform::cleanAbsolutePath(databasesFolder);
    if (cleaned.isEmpty() || folder.isEmpty() || !cleaned.endsWith(kDatabaseExtension)
        || !platform::isPathBelowFolder(cleaned, folder))
        return false;
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    const QString name = cleaned.mid(slash + 1);
    // A name must have something before the extension: ".vdb" has 4 characters and is refused,
    // "a.vdb" has 5 and goes on.
    if (name.size() <= kDatabaseExtension.size())
        return false;
    const QString realFolder = realPath(folder);
    // Only the parent is resolved. Resolving the whole path would follow a link in the last
    // component, and the lstat below would then describe the link's target instead of the link.
    const QString realParent = realPath(cleaned.left(slash));
    if (realFolder.isEmpty() || realParent.isEmpty() || !platform::isPathInsideFolder(realParent, realFolder))
        return false;
    struct stat st = {};
    if (::lstat(platform::bytesOfPath(realParent + QLatin1Char('/') + name).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
}

bool QVStaleDatabases::isDeletableExportPath(const QString &path, const QString &exportFolder)
{
    // "1234.567890.vrs" matches; "1234.5678.vrs" does not, because the second group needs exactly
    // six digits.
    static const QRegularExpression exportName(QStringLiteral("^[0-9]+\\.[0-9]{6}\\.vrs$"));
    const QString cleaned = platform::cleanAbsolutePath(path);
    const QString folder = platform::cleanAbsolutePath(exportFolder);
    if (cleaned.isEmpty() || folder.isEmpty())
        return false;
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    const QString name = cleaned.mid(slash + 1);
    // The text before the last slash must equal the folder, so exports in subfolders are refused,
    // whereas a database may lie deeper below its folder.
    if (cleaned.left(slash) != folder || !exportName.match(name).hasMatch())
        return false;
    const QString realFolder = realPath(folder);
    if (realFolder.isEmpty())
        return false;
    struct stat st = {};
    if (::lstat(platform::bytesOfPath(realFolder + QLatin1Char('/') + name).constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
}

qint64 QVStaleDatabases::removeDatabasees()
{
    platform::UserDefaults &defaults = platform::standardUserDefaults();
    const QVariant listed = defaults.objectForKey(kDatabasePathToRemove);
    // A setting that is absent or of another type is left as it is.
    if (!isListValue(listed))
        return 0;
    const QVariantList paths = listed.toList();
    const QVariantList entries = defaults.arrayForKey(kFoldersToObserve);
    const QString folder = platform::databasesFolder();
    const QString exports = platform::exportFolder();

    QVariantList handled;
    qint64 deleted = 0;
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        const QVariant &value = paths.at(i);
        // A value that is not a string becomes an empty path: it touches no file but is still
        // taken off the list.
        const QString path = value.typeId() == QMetaType::QString ? value.toString() : QString();
        if (!path.isEmpty() && isDatabasePathHeld(path))
            continue; // an index job still reads it; it stays listed
        // Recorded before the checks below, so a path that is missing, in use, refused or fails to
        // unlink leaves the list too and is not tried again.
        handled.append(value);
        if (path.isEmpty() || !itemExists(path))
            continue;
        // Some source entry still names this file, so the file stays and just its listing goes.
        if (indexOfDatabasePathInArray(entries, path) != kNotFound)
            continue;
        const bool isExport = isDeletableExportPath(path, exports);
        if (!isExport && !isDeletableDatabasePath(path, folder)) {
            qCWarning(lcVelmora) << "removeDatabasees: not a database of ours, not deleted:" << path;
            continue;
        }
        const QString cleaned = platform::cleanAbsolutePath(path);
        // Built as in the checks, from the resolved parent and the file's own name, so that unlink
        // gets the same path that lstat looked at.
        const QString target = realPath(cleaned.left(cleaned.lastIndexOf(QLatin1Char('/')))) + QLatin1Char('/')
                               + cleaned.section(QLatin1Char('/'), -1);
        if (::unlink(platform::bytesOfPath(target).constData()) == 0)
            ++deleted;
        else
            qCWarning(lcVelmora) << "removeDatabasees:" << target << std::strerror(errno);
    }

    // Only what was handled here goes: a path appended meanwhile stays.
    defaults.updateArray(kDatabasePathToRemove, [&handled](QVariantList &list) {
        // Each handled value takes off one equal element. With the list A, B, A and B held,
        // handled is A, A and the list ends as B.
        for (const QVariant &value : handled) {
            const qsizetype at = list.indexOf(value);
            if (at >= 0)
                list.removeAt(at);
        }
    });
    return deleted;
}

void QVStaleDatabases::holdDatabasePath(const QString &path)
{
    const QString cleaned = platform::cleanAbsolutePath(path);
    if (cleaned.isEmpty())
        return;
    QMutexLocker locker(&g_heldMutex);
    // The index operator starts a new path at 0, so the first hold makes the count 1.
    ++g_held[cleaned];
}

void QVStaleDatabases::releaseDatabasePath(const QString &path)
{
    const QString cleaned = platform::cleanAbsolutePath(path);
    QMutexLocker locker(&g_heldMutex);
    const auto it = g_held.find(cleaned);
    // A release without a matching hold changes nothing.
    if (it == g_held.end())
        return;
    // Two holds on one path need two releases; the entry goes with the last one.
    if (--it.value() <= 0)
        g_held.erase(it);
}

bool QVStaleDatabases::isDatabasePathHeld(const QString &path)
{
    const QString cleaned = platform::cleanAbsolutePath(path);
    QMutexLocker locker(&g_heldMutex);
    return g_held.contains(cleaned);
}
