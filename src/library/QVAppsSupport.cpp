/*
 * Maps a library path to the media application that owns it, then derives the tag, the folders to
 * index, the path to watch and the preferences file. The extension decides first; the disk is
 * asked only when no known extension matches. The path gives an identifier and the identifier a
 * tag, and callers hand that tag back with the same path, so the tag numbers and the range tests
 * on them must change together.
 */
#include "library/QVAppsSupport.h"

#include "library/apps/QVLibraryApplication.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <unistd.h>

namespace {

const QString kPhotosIdentifier = QLatin1String(kPhotosAppIdentifier);
const QString kLightroomIdentifier = QLatin1String(kLightroomAppIdentifier);
const QString kApertureIdentifier = QLatin1String(kApertureAppIdentifier);
const QString kiPhotoIdentifier = QLatin1String(kiPhotoAppIdentifier);
const QString kiTunesIdentifier = QLatin1String(kiTunesAppIdentifier);
const QString kMailIdentifier = QStringLiteral("com.apple.Mail");
const QString kMastersFolder = QStringLiteral("Masters");

// The last path component's extension, exactly as written (no case folding).
QString pathExtension(const QString &path)
{
    // Without a slash this is -1, so "a.lrcat" still gives "lrcat". A dot that opens the last
    // component starts no extension: in "/p/.lrcat" the slash is at 2 and the dot at 3, which is
    // not above 3.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash + 1 ? path.mid(dot + 1) : QString();
}

bool existsAt(const QString &path)
{
    // F_OK asks only for existence, so a folder of that name counts too, while a link whose target
    // is gone does not.
    return !path.isEmpty() && ::access(platform::bytesOfPath(path).constData(), F_OK) == 0;
}

QString masters(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path + kMastersFolder : path + QLatin1Char('/') + kMastersFolder;
}

} // namespace

QVAppsSupport *QVAppsSupport::sharedControl()
{
    static QVAppsSupport instance;
    return &instance;
}

QString QVAppsSupport::appIdentifierWithPath(const QString &path) const
{
    const QString extension = pathExtension(path);
    if (extension == QLatin1String("photoslibrary"))
        return kPhotosIdentifier;
    if (extension == QLatin1String("lrcat"))
        return kLightroomIdentifier;
    if (extension == QLatin1String("aplibrary"))
        return kApertureIdentifier;
    if (extension == QLatin1String("migratedphotolibrary") || extension == QLatin1String("photolibrary"))
        return kiPhotoIdentifier;
    // An empty path would otherwise probe for the iTunes files in the root folder.
    if (path.isEmpty())
        return QString();
    if (existsAt(path + QStringLiteral("/iTunes Library.xml"))
        || existsAt(path + QStringLiteral("/iTunes Music Library.xml")))
        return kiTunesIdentifier;
    return QString();
}

qint64 QVAppsSupport::appTagWithPath(const QString &path) const
{
    const QString identifier = appIdentifierWithPath(path);
    // The Lightroom tag is 0, a valid answer: test for no application against kNoAppTag, not for
    // zero.
    if (identifier == kLightroomIdentifier)
        return kLightroomTag;
    if (identifier == kPhotosIdentifier)
        return kPhotosTag;
    if (identifier == kApertureIdentifier)
        return kApertureTag;
    if (identifier == kiPhotoIdentifier)
        return kiPhotoTag;
    if (identifier == kiTunesIdentifier)
        return kiTunesTag;
    return kNoAppTag;
}

qint64 QVAppsSupport::appKindWithIdentifier(const QString &identifier) const
{
    if (identifier == kiTunesIdentifier)
        return 2;
    if (identifier == kMailIdentifier)
        return 3;
    // Any other identifier, the empty one included, is kind 1.
    return 1;
}

QList<QUrl> QVAppsSupport::foldersToIndexWithPath(const QString &path, qint64 appTag) const
{
    // Relies on Photos, Aperture and iPhoto holding the consecutive tags 1 to 3.
    if (appTag >= kPhotosTag && appTag <= kiPhotoTag)
        return {QUrl::fromLocalFile(masters(path))};
    if (appTag == kiTunesTag)
        return {QUrl::fromLocalFile(path)};
    return {}; // a Lightroom catalogue is never walked
}

QString QVAppsSupport::pathToWatch(const QString &path, qint64 appTag) const
{
    // Unlike the folders to index, a Lightroom catalogue or an untagged path still gives a path
    // here: itself.
    return appTag >= kPhotosTag && appTag <= kiPhotoTag ? masters(path) : path;
}

QString QVAppsSupport::appPreferencesPathWithIdentifier(const QString &identifier) const
{
    // The tilde is left as text; system calls do not expand it, so it must be resolved before the
    // file is opened.
    if (identifier == kPhotosIdentifier)
        return QStringLiteral("~/Library/Containers/com.apple.Photos/Data/Library/Preferences/com.apple.Photos.plist");
    if (identifier == kLightroomIdentifier)
        return QStringLiteral("~/Library/Preferences/com.adobe.LightroomClassicCC7.plist");
    if (identifier == kApertureIdentifier)
        return QStringLiteral("~/Library/Preferences/com.apple.Aperture.plist");
    if (identifier == kiPhotoIdentifier || identifier == kiTunesIdentifier)
        return QStringLiteral("~/Library/Preferences/com.apple.iApps.plist");
    return QString(QLatin1String(""));
}
