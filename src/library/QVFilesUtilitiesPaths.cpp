/*
 * Answers questions about one path or file URL at a time. Most URL queries read a single value
 * through platform::ResourceValues and swap a missing one for a fixed fallback, so callers get a
 * plain value, not an error. pathWithURL goes further: it also stats the item, so a path it
 * returns belonged to something that existed at that moment, and folderPathWithURL and
 * isLockedWithURL build on it. The Finder type code takes another route, from an extended
 * attribute decoded byte by byte. The methods keep no state between calls, so each answer is read
 * anew.
 */
#include "library/QVFilesUtilities.h"

#include "library/ArrayMyExtensions.h"
#include "platform/files/ExtendedAttributes.h"
#include "platform/files/FileFlags.h"
#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::ResourceKey;

namespace {

const QString kVolumesMatch = QStringLiteral("/Volumes/");
const QByteArray kFinderInfoAttribute = QByteArrayLiteral("user.com.apple.FinderInfo");
// File type, creator, flags and location: the fields read from the 32 bytes.
constexpr qsizetype kFinderInfoFieldsLength = 14;

// Does no bounds check: the caller must make sure that at + 4 bytes exist. The bytes 47 49 46 20
// give 0x47494620, the code 'GIF ', on a host of either byte order.
quint32 bigEndian32(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData()) + at;
    // Each byte is widened to quint32 before the shift; a plain uchar would be promoted to signed
    // int, and a first byte of 0x80 or more shifted by 24 would not fit in it.
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint16 bigEndian16(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData()) + at;
    return quint16((quint16(p[0]) << 8) | quint16(p[1]));
}

// The failure value stands in only when no value could be read; a value that was read wins, also
// when it is false.
bool boolValue(const QUrl &url, ResourceKey key, bool failure)
{
    const std::optional<QVariant> value = platform::ResourceValues::resourceValue(url, key);
    return value ? value->toBool() : failure;
}

// A value that cannot be read and a real 0 look the same to the caller: 0 free bytes may mean a
// full volume or a failed query.
quint64 countValue(const QUrl &url, ResourceKey key)
{
    const std::optional<QVariant> value = platform::ResourceValues::resourceValue(url, key);
    return value ? value->toULongLong() : 0;
}

} // namespace

QString QVFilesUtilities::removeFirstPathComponent(const QString &path, const QString &match) const
{
    const QString &prefix = match.isEmpty() ? kVolumesMatch : match;
    // Only a leading match is stripped: cutting at a match further in would give
    // "/Users/ann/Volumes/Photos" and "/Users/bnn/Volumes/Photos" one database.
    if (!path.startsWith(prefix))
        return path;
    // The cut starts at the last character of the prefix, so a match has to end in "/". With the
    // default of 9 characters, mid(8) turns "/Volumes/Root/home" into "/Root/home".
    return path.mid(prefix.size() - 1);
}

QString QVFilesUtilities::folderPathWithURL(const QUrl &url) const
{
    QString path = pathWithURL(url);
    if (path.isEmpty())
        path = url.toLocalFile();
    // Stops at one character, so the root folder stays "/" and does not become empty; "/a//" gives
    // "/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The error is written only on failure; on success it keeps what it held before, so judge the
// result by the returned text.
QString QVFilesUtilities::pathWithURL(const QUrl &url, platform::Error *error) const
{
    if (url.isEmpty()) {
        if (error)
            *error = platform::Error::posix(EFAULT);
        return QString();
    }
    const std::optional<QVariant> path = platform::ResourceValues::resourceValue(url, ResourceKey::Path);
    if (!path) {
        if (error)
            *error = platform::Error::posix(EINVAL); // not a file URL
        return QString();
    }
    const QString text = path->toString();
    // Any length: the index holds files past PATH_MAX.
    struct stat st = {};
    // The call returns 0 on success, else the errno value, which is passed on as the POSIX code.
    if (const int failure = platform::statAnyLength(platform::bytesOfPath(text).constData(), &st)) {
        if (error)
            *error = platform::Error::posix(failure);
        return QString();
    }
    return text;
}

bool QVFilesUtilities::itemAtPathExists(const QString &path) const
{
    if (path.isEmpty())
        return false;
    struct stat st = {};
    return platform::statAnyLength(platform::bytesOfPath(path).constData(), &st) == 0;
}

QVariant QVFilesUtilities::attributeWithURL(const QUrl &url, ResourceKey key) const
{
    return platform::ResourceValues::resourceValue(url, key).value_or(QVariant());
}

bool QVFilesUtilities::isHiddenWithURL(const QUrl &url) const
{
    const QString name = itemNameWithURL(url);
    // The dot test comes first and settles the matter by name alone; the resource value is asked
    // only for other names.
    if (!name.isEmpty() && name.startsWith(QLatin1Char('.')))
        return true;
    return boolValue(url, ResourceKey::IsHidden, false);
}

bool QVFilesUtilities::isLockedWithURL(const QUrl &url) const
{
    // A missing item has no path here and counts as not locked, as does one whose flags cannot be
    // read.
    const QString path = pathWithURL(url);
    if (path.isEmpty())
        return false;
    return platform::FileFlags::isImmutable(path).value_or(false);
}

QString QVFilesUtilities::itemDisplayNameWithURL(const QUrl &url) const
{
    if (url.isEmpty())
        return QString(QLatin1String(""));
    const std::optional<QVariant> path = platform::ResourceValues::resourceValue(url, ResourceKey::Path);
    if (!path)
        return QString(QLatin1String(""));
    // Tested before the name is asked for, so that the root shows the startup volume name.
    if (path->toString() == QLatin1String("/"))
        return DefaultVolumeName();
    return platform::ResourceValues::resourceValue(url, ResourceKey::Name).value_or(QString()).toString();
}

quint32 QVFilesUtilities::OSTypeWithURL(const QUrl &url) const
{
    const QVariant path = attributeWithURL(url, ResourceKey::Path);
    if (!path.isValid())
        return 0;
    qint32 failed = 1;
    const FinderFileInfo info = finderFileInfoWithPath(path.toString(), &failed);
    // 0 can also come from an attribute that was read but holds no type, so it does not prove that
    // the attribute is missing.
    return failed ? 0 : info.fileType;
}

QVFilesUtilities::FinderFileInfo QVFilesUtilities::finderFileInfoWithPath(const QString &path, qint32 *errorFlag) const
{
    // Set to failure first, so the early return below needs no extra step; it is cleared only once
    // all fields are decoded.
    if (errorFlag)
        *errorFlag = 1;
    const std::optional<QByteArray> data = platform::ExtendedAttributes::value(path, kFinderInfoAttribute);
    // The attribute comes from whatever wrote the file: check its length before decoding.
    if (!data || data->size() < kFinderInfoFieldsLength)
        return FinderFileInfo();
    FinderFileInfo info;
    info.fileType = bigEndian32(*data, 0);
    info.fileCreator = bigEndian32(*data, 4);
    info.finderFlags = bigEndian16(*data, 8);
    // The coordinates are signed: the bytes FF FF mean -1, not 65535. The last field starts at 12
    // and ends at 14, the length checked above.
    info.locationV = qint16(bigEndian16(*data, 10));
    info.locationH = qint16(bigEndian16(*data, 12));
    if (errorFlag)
        *errorFlag = 0;
    return info;
}

QString QVFilesUtilities::normalizeString(const QString &text) const
{
    // The result is for comparing, not for opening files: the ligature "ﬁ" becomes "fi", and the
    // original spelling cannot be recovered.
    return text.normalized(QString::NormalizationForm_KD);
}

bool QVFilesUtilities::isPackageWithURL(const QUrl &url) const
{
    return boolValue(url, ResourceKey::IsPackage, false);
}

bool QVFilesUtilities::isDirectoryWithURL(const QUrl &url) const
{
    return boolValue(url, ResourceKey::IsDirectory, false);
}

bool QVFilesUtilities::isAliasWithURL(const QUrl &url) const
{
    return boolValue(url, ResourceKey::IsAliasFile, false);
}

bool QVFilesUtilities::isVolumeWithURL(const QUrl &url) const
{
    return boolValue(url, ResourceKey::IsVolume, false);
}

bool QVFilesUtilities::isVolumeLockedWithURL(const QUrl &url) const
{
    // Without this test an empty URL would fall through to the failure value and be reported as
    // locked.
    if (url.isEmpty())
        return false;
    // A volume that cannot be asked counts as locked: nothing is written there.
    return boolValue(url, ResourceKey::VolumeIsReadOnly, true);
}

QString QVFilesUtilities::itemNameWithURL(const QUrl &url) const
{
    const std::optional<QVariant> name = platform::ResourceValues::resourceValue(url, ResourceKey::Name);
    return name ? name->toString() : QString();
}

qint16 QVFilesUtilities::finderTagWithURL(const QUrl &url) const
{
    const std::optional<QVariant> label = platform::ResourceValues::resourceValue(url, ResourceKey::LabelNumber);
    return label ? qint16(label->toInt()) : qint16(0);
}

qint16 QVFilesUtilities::systemLabelNumberWithURL(const QUrl &url) const
{
    return finderTagWithURL(url);
}

quint64 QVFilesUtilities::volumeCapacityWithURL(const QUrl &url) const
{
    return countValue(url, ResourceKey::VolumeTotalCapacity);
}

quint64 QVFilesUtilities::volumeFreeCapacityWithURL(const QUrl &url) const
{
    return countValue(url, ResourceKey::VolumeAvailableCapacity);
}

QVariant QVFilesUtilities::volumeIDWithItemURL(const QUrl &url) const
{
    return attributeWithURL(url, ResourceKey::VolumeIdentifier);
}

QString QVFilesUtilities::volumeUUIDWithItemURL(const QUrl &url) const
{
    const std::optional<QVariant> uuid = platform::ResourceValues::resourceValue(url, ResourceKey::VolumeUUIDString);
    return uuid ? uuid->toString() : QString();
}

qint64 QVFilesUtilities::indexOfStringInArray(const QVariantList &array, const QString &text) const
{
    // The "::" is needed: without it the name would find this method, which hides the free
    // function.
    return ::indexOfStringInArray(array, text);
}
