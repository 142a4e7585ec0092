/*
 * Decides by name and mode which folders are entered and which files count as indexed. The
 * constructor case-folds the extensions once, and the tests only read that set. Each test judges a
 * single name, so the caller must check every folder on the path itself.
 */
#include "sources/QVWatchAdmission.h"

#include "library/QVSearchCriteria.h"
#include "platform/ResourceValues.h"
#include "sources/QVSearchItem.h"

#include <QStringDecoder>

#include <sys/stat.h>

QVWatchAdmission::QVWatchAdmission(const QVSearchCriteria &criteria)
    : m_restrictsExtensions(criteria.isExtensionIs())
{
    if (!m_restrictsExtensions)
        return;
    for (const QString &extension : criteria.extensions())
        m_extensions.insert(extension.toCaseFolded());
}

bool QVWatchAdmission::isHiddenName(QByteArrayView name)
{
    return !name.isEmpty() && name.front() == '.';
}

bool QVWatchAdmission::isValidUtf8(QByteArrayView bytes)
{
    // U+0000 is valid UTF-8, so the decoder alone would let it pass.
    if (bytes.contains('\0'))
        return false;
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

bool QVWatchAdmission::hasPackageName(QByteArrayView name)
{
    if (!name.contains('.'))
        return false;
    return platform::ResourceValues::hasPackageExtension(QString::fromUtf8(name));
}

bool QVWatchAdmission::descendsIntoFolder(QByteArrayView name)
{
    return !name.isEmpty() && !isHiddenName(name) && isValidUtf8(name) && !hasPackageName(name);
}

bool QVWatchAdmission::admitsFileName(QByteArrayView name) const
{
    if (name.isEmpty() || isHiddenName(name) || name.contains('"') || !isValidUtf8(name))
        return false;
    if (!m_restrictsExtensions)
        return true;
    // With the filter on, "JPG" matches a stored "jpg", and a name without an extension is
    // refused.
    const QString extension = QVSearchItem::pathExtension(QString::fromUtf8(name)).toString();
    return !extension.isEmpty() && m_extensions.contains(extension.toCaseFolded());
}

bool QVWatchAdmission::admitsFile(QByteArrayView name, mode_t mode) const
{
    return S_ISREG(mode) && admitsFileName(name);
}
