/*
 * Names are judged first and the file type last, so a path refused by name never reaches lstat.
 * The constructor fills the extension set once; later calls only read it, and the hidden and
 * package tests are static and need no criteria. admitsFile() relies on its caller for the mode
 * and for having judged the folders, while admitsPath() works both out from a bare path.
 */
#include "sources/indexer/QVIndexAdmission.h"

#include "library/QVSearchCriteria.h"
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"
#include "platform/files/ResourceValues.h"
#include "sources/search/QVSearchItem.h"

#include <sys/stat.h>

QVIndexAdmission::QVIndexAdmission(const QVSearchCriteria &criteria) : m_restrictsExtensions(criteria.isExtensionIs())
{
    if (!m_restrictsExtensions)
        return;
    // Folded here and again in extensionIsAccepted(); both sides must fold alike, so that "JPG"
    // matches "jpg".
    for (const QString &extension : criteria.extensions())
        m_extensions.insert(extension.toCaseFolded());
}

bool QVIndexAdmission::isHiddenName(QByteArrayView name)
{
    return !name.isEmpty() && name.front() == '.';
}

bool QVIndexAdmission::hasPackageName(QByteArrayView name)
{
    // Only names with a "." can have a package extension; most folders have none.
    if (!name.contains('.'))
        return false;
    return platform::ResourceValues::hasPackageExtension(platform::pathFromBytes(name));
}

bool QVIndexAdmission::descendsIntoFolder(QByteArrayView name)
{
    return !isHiddenName(name) && !hasPackageName(name);
}

bool QVIndexAdmission::admitsFileName(QByteArrayView name) const
{
    if (name.isEmpty() || isHiddenName(name) || name.contains('"'))
        return false;
    if (!m_restrictsExtensions)
        return true;
    const QString text = platform::pathFromBytes(name);
    return extensionIsAccepted(QVSearchItem::pathExtension(text).toString());
}

bool QVIndexAdmission::admitsFile(QByteArrayView name, mode_t mode) const
{
    return S_ISREG(mode) && admitsFileName(name);
}

bool QVIndexAdmission::extensionIsAccepted(const QString &extension) const
{
    // A filter without extensions leaves the set empty and refuses every file.
    return !extension.isEmpty() && m_extensions.contains(extension.toCaseFolded());
}

bool QVIndexAdmission::admitsPath(const QByteArray &rootPath, const QByteArray &path) const
{
    QByteArray root = rootPath;
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    const qsizetype start = root == "/" ? 1 : root.size() + 1;
    // Root "/a/b/" is trimmed to "/a/b" and start is 5: "/a/b/c" leaves "c", but "/a/bc/d" fails
    // because byte 4 is "c", not "/". The size test keeps at() and sliced() in range.
    if (root.isEmpty() || path.size() <= start || !path.startsWith(root) || (root != "/" && path.at(root.size()) != '/'))
        return false;
    const QByteArrayView below = QByteArrayView(path).sliced(start);
    qsizetype from = 0;
    for (;;) {
        const qsizetype slash = below.indexOf('/', from);
        if (slash < 0)
            break;
        const QByteArrayView folder = below.sliced(from, slash - from);
        // A doubled slash gives an empty folder name and is refused, not collapsed; ".." counts as
        // hidden, so a path cannot climb out of the root.
        if (folder.isEmpty() || !descendsIntoFolder(folder))
            return false;
        from = slash + 1;
    }
    const QByteArrayView name = below.sliced(from);
    // A trailing slash leaves an empty name, refused here.
    if (!admitsFileName(name))
        return false;
    struct stat st = {};
    if (platform::lstatAnyLength(path.constData(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode);
}

bool QVIndexAdmission::admitsPath(const QString &rootPath, const QString &path) const
{
    return admitsPath(platform::bytesOfPath(rootPath), platform::bytesOfPath(path));
}
