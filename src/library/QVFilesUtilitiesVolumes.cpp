#include "library/QVFilesUtilities.h"

#include "library/ImageResources.h"
#include "library/SystemFolders.h"
#include "platform/FileError.h"
#include "platform/Log.h"
#include "platform/PathComponents.h"
#include "platform/PathBytes.h"
#include "platform/files/Trash.h"
#include "platform/files/UserFileAccess.h"
#include "platform/settings/AppPaths.h"
#include "platform/threads/MainThread.h"
#include "platform/volumes/Volumes.h"
#include "platform/workspace/FileUrls.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace {

const QStringList kLibraryExtensions = {QStringLiteral("photoslibrary"), QStringLiteral("lrcat"),
                                        QStringLiteral("aplibrary"), QStringLiteral("migratedphotolibrary"),
                                        QStringLiteral("photolibrary")};
const QString kLightroomCatalogExtension = QStringLiteral("lrcat");
const QString kiPhotoLibraryName = QStringLiteral("iPhoto Library");
const QStringList kiTunesLibraryFiles = {QStringLiteral("iTunes Library.xml"),
                                         QStringLiteral("iTunes Music Library.xml")};

// The freedesktop.org volume trashes: .Trash (shared) and .Trash-<uid>.
const QRegularExpression kVolumeTrashName(QStringLiteral("^\\.Trash(-[0-9]+)?$"));

const QString kDesktopEntrySuffix = QStringLiteral(".desktop");
const QByteArray kDesktopEntryGroup = QByteArrayLiteral("[Desktop Entry]");
const QByteArray kDesktopNameKey = QByteArrayLiteral("Name");
const QByteArray kDesktopVersionKey = QByteArrayLiteral("X-AppVersion");
const QByteArray kDesktopExecKey = QByteArrayLiteral("Exec");
constexpr qint64 kMaxDesktopEntrySize = 1024 * 1024;

constexpr int kPlaceholderMinimumSide = 20;
constexpr qreal kPlaceholderRadius = 10.0;
constexpr qreal kGhostOpacity = 0.5;

QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The text after the last "." of the last component; none for ".name".
QString pathExtension(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// The destination of a symbolic link as an absolute path: a relative target
// is taken from the link's own folder, not from the working directory.
QString linkDestination(const QString &linkPath)
{
    return platform::symLinkTargetAtPath(linkPath);
}

QUrl resolvedLinkURL(const QVFilesUtilities &fu, const QUrl &url)
{
    if (!fu.isAliasWithURL(url))
        return url;
    const QString destination = linkDestination(fu.attributeWithURL(url, platform::ResourceKey::Path).toString());
    return destination.isEmpty() ? url : QUrl::fromLocalFile(destination);
}

// The top folder of a file system: a volume's root, and any other mount
// point too, since each file system keeps its lost+found and its trashes there.
bool isFileSystemTop(const QString &path)
{
    return path == QLatin1String("/") || platform::Volumes::shared()->isMountPoint(platform::resolvedParentPath(path));
}

// A trash folder or anything in one: the home trash, the items of any trash,
// and the .Trash and .Trash-<uid> folders of file-system tops with all they hold.
bool isTrashPath(const QString &path)
{
    if (platform::isPathInsideFolder(path, platform::dataHome() + QStringLiteral("/Trash"))
        || platform::Trash::shared()->isInTrash(path))
        return true;
    for (QString folder = path; folder != QLatin1String("/"); folder = parentFolder(folder)) {
        if (kVolumeTrashName.match(lastComponent(folder)).hasMatch() && isFileSystemTop(parentFolder(folder)))
            return true;
    }
    return false;
}

// ---- Desktop entries ---------------------------------------------------------

QString unescapeDesktopValue(const QByteArray &raw)
{
    const QString value = QString::fromUtf8(raw);
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += QLatin1Char('\\');
            out += value[i];
            break;
        }
    }
    return out;
}

// The value of a key of the [Desktop Entry] group (the unlocalised one);
// none when the file, the group or the key is missing.
QString desktopEntryValue(const QString &file, const QByteArray &key)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = f.read(kMaxDesktopEntrySize);
    bool inGroup = false;
    for (const QByteArray &rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inGroup = line == kDesktopEntryGroup;
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inGroup || eq <= 0 || line.left(eq).trimmed() != key)
            continue;
        return unescapeDesktopValue(line.mid(eq + 1).trimmed());
    }
    return QString();
}

QStringList applicationFolders()
{
    QStringList folders{platform::dataHome() + QStringLiteral("/applications")};
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share/:/usr/share/");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (dir.startsWith(QLatin1Char('/')))
            folders.append(QDir::cleanPath(dir) + QStringLiteral("/applications"));
    }
    return folders;
}

// ---- Icons -------------------------------------------------------------------

QImage emptyImage(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

QImage QVFilesUtilities::genericIconOfKind(const QString &kind, const QSize &size)
{
    if (size.isEmpty())
        return QImage();
    ensureImageResources();
    // The drawing of twice the size where the size asks for more than 32.
    const bool large = size.width() > 32 || size.height() > 32;
    const QString base = QStringLiteral(":/images/file_");
    const QString suffix = large ? QStringLiteral("@2x.png") : QStringLiteral(".png");
    QImage image(base + kind + suffix);
    if (image.isNull())
        image = QImage(base + QStringLiteral("other") + suffix);
    if (image.isNull())
        return QImage();
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString QVFilesUtilities::genericIconKindOfType(const QMimeType &type)
{
    if (!type.isValid())
        return QStringLiteral("other");
    if (type.inherits(QStringLiteral("inode/directory")))
        return QStringLiteral("folder");
    static const QHash<QString, QString> byGenericIcon{
        {QStringLiteral("image-x-generic"), QStringLiteral("picture")},
        {QStringLiteral("audio-x-generic"), QStringLiteral("sound")},
        {QStringLiteral("video-x-generic"), QStringLiteral("video")},
        {QStringLiteral("package-x-generic"), QStringLiteral("archive")},
        {QStringLiteral("text-x-generic"), QStringLiteral("document")},
        {QStringLiteral("text-html"), QStringLiteral("document")},
        {QStringLiteral("text-x-script"), QStringLiteral("document")},
        {QStringLiteral("x-office-document"), QStringLiteral("document")},
        {QStringLiteral("x-office-spreadsheet"), QStringLiteral("document")},
        {QStringLiteral("x-office-presentation"), QStringLiteral("document")},
    };
    const QString kind = byGenericIcon.value(type.genericIconName());
    if (!kind.isEmpty())
        return kind;
    // Archives whose type names no generic icon.
    for (const char *archive :
         {"application/zip", "application/x-tar", "application/gzip", "application/x-bzip2", "application/x-xz",
          "application/x-7z-compressed", "application/vnd.rar", "application/zstd"})
        if (type.inherits(QString::fromLatin1(archive)))
            return QStringLiteral("archive");
    if (type.name().startsWith(QLatin1String("text/")))
        return QStringLiteral("document");
    return QStringLiteral("other");
}

namespace {

// QIcon and QPixmap belong to the main thread. The theme's icon of the type,
// else our own of its kind: never the same blank page for every file.
QImage iconImageOnMainThread(const QMimeType &mime, const QSize &size)
{
    QIcon icon;
    if (mime.isValid() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        icon = QIcon::fromTheme(mime.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(mime.genericIconName());
    }
    const QImage image = icon.isNull() ? QImage() : icon.pixmap(size).toImage();
    if (image.isNull())
        return QVFilesUtilities::genericIconOfKind(QVFilesUtilities::genericIconKindOfType(mime), size);
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// An icon depends on the file's type only: one drawing per type and size, so
// a list of many files asks the main thread once per type, not once per file.
QImage iconImageOfType(const QMimeType &mime, const QSize &size)
{
    if (size.isEmpty())
        return QImage();
    const QString key = (mime.isValid() ? mime.name() : QStringLiteral("?"))
                        + QStringLiteral("@%1x%2").arg(size.width()).arg(size.height());
    static QMutex cacheMutex;
    static QHash<QString, QImage> cache;
    {
        QMutexLocker lock(&cacheMutex);
        const auto found = cache.constFind(key);
        if (found != cache.constEnd())
            return *found;
    }
    QImage image;
    if (platform::isMainThread())
        image = iconImageOnMainThread(mime, size);
    else if (!platform::runOnMainAndWait([&] { image = iconImageOnMainThread(mime, size); }))
        return QImage(); // the application is quitting
    // Without a GUI application the theme cannot be asked yet: nothing to keep.
    if (!image.isNull() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QMutexLocker lock(&cacheMutex);
        cache.insert(key, image);
    }
    return image;
}

// The key of what a name's type gives: its lower-case extension, or the whole
// name without one (a "Makefile" has a type of its own); "/" for a folder.
QString typeKeyOfFileName(const QString &name, bool isFolder)
{
    if (isFolder)
        return QStringLiteral("/");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? QLatin1Char('.') + name.mid(dot + 1).toLower() : QLatin1Char('=') + name.toLower();
}

// Caches by that key stop growing here: names without an extension are many.
constexpr qsizetype kMostTypeKeys = 20000;

// The type a name stands for by its extension; "inode/directory" for a folder.
QMimeType typeOfFileName(const QString &name, bool isFolder)
{
    const QMimeDatabase database; // thread-safe
    if (isFolder)
        return database.mimeTypeForName(QStringLiteral("inode/directory"));
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QImage iconImage(const QString &path, const QSize &size)
{
    if (path.isEmpty() || size.isEmpty())
        return QImage();
    const QMimeDatabase database;
    if (!platform::hasEscapedBytes(path))
        return iconImageOfType(database.mimeTypeForFile(path), size); // reads the file
    // Qt would look at another name: the head is read on the file's own bytes.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (platform::isFolderAtPath(path))
        return iconImageOfType(typeOfFileName(name, true), size);
    const std::unique_ptr<QFile> file = platform::openedForReading(path);
    return iconImageOfType(file ? database.mimeTypeForFileNameAndData(name, file.get()) : typeOfFileName(name, false),
                           size);
}

} // namespace

QImage QVFilesUtilities::iconOfFileName(const QString &name, bool isFolder, const QSize &size) const
{
    static QMutex mutex;
    static QHash<QString, QImage> icons;        // by type key and size
    static QHash<qint64, QImage> ghosts;        // by the drawing's own key
    static QHash<quint64, QImage> placeholders; // by size
    const QString iconKey =
        typeKeyOfFileName(name, isFolder) + QStringLiteral("@%1x%2").arg(size.width()).arg(size.height());
    QImage icon;
    {
        QMutexLocker lock(&mutex);
        icon = icons.value(iconKey);
    }
    if (icon.isNull()) {
        // Looking a name up in the type database costs more than the row itself.
        icon = iconImageOfType(typeOfFileName(name, isFolder), size);
        if (!icon.isNull()) {
            QMutexLocker lock(&mutex);
            if (icons.size() < kMostTypeKeys)
                icons.insert(iconKey, icon);
        }
    }
    if (icon.isNull()) {
        // One placeholder a size, so that its ghost is made once too.
        const quint64 sizeKey = quint64(quint32(size.width())) << 32 | quint32(size.height());
        QMutexLocker lock(&mutex);
        auto found = placeholders.find(sizeKey);
        if (found == placeholders.end())
            found = placeholders.insert(sizeKey, placeholderImageWithSize(size));
        icon = *found;
    }
    if (!name.startsWith(QLatin1Char('.')))
        return icon;
    const qint64 key = icon.cacheKey();
    {
        QMutexLocker lock(&mutex);
        const auto found = ghosts.constFind(key);
        if (found != ghosts.constEnd())
            return *found;
    }
    const QImage ghost = ghostIconWithIcon(icon, size);
    QMutexLocker lock(&mutex);
    ghosts.insert(key, ghost);
    return ghost;
}

QString QVFilesUtilities::kindOfFileName(const QString &name, bool isFolder) const
{
    static QMutex mutex;
    static QHash<QString, QString> kinds; // by type key
    const QString key = typeKeyOfFileName(name, isFolder);
    {
        QMutexLocker lock(&mutex);
        const auto found = kinds.constFind(key);
        if (found != kinds.constEnd())
            return *found;
    }
    const QString kind = typeOfFileName(name, isFolder).comment();
    QMutexLocker lock(&mutex);
    if (kinds.size() < kMostTypeKeys)
        kinds.insert(key, kind);
    return kind;
}

// ---- Volumes and folders -------------------------------------------------------

QVariantMap QVFilesUtilities::directoryInfoForURL(const QUrl &url) const
{
    if (url.isEmpty() || url.scheme().isEmpty())
        return QVariantMap();
    const QString path = pathWithURL(url);
    if (path.isEmpty())
        return QVariantMap();
    QUrl itemURL = url;
    if (isAliasWithURL(url)) {
        const QString destination = linkDestination(path);
        if (destination.isEmpty())
            return QVariantMap();
        itemURL = QUrl::fromLocalFile(destination);
    }
    if (isPackageWithURL(itemURL) && !isASupportedPackage(path))
        return QVariantMap();

    const bool isDisk = isVolumeWithURL(itemURL);
    const QString name = itemDisplayNameWithURL(itemURL);
    if (name.isEmpty())
        return QVariantMap();
    QVariantMap info;
    info.insert(QLatin1String(kFolderInfoURL), itemURL);
    info.insert(QLatin1String(kFolderInfoName), name);
    info.insert(QLatin1String(kFolderInfoPath), path);
    info.insert(QLatin1String(kFolderInfoIsDisk), isDisk);
    if (isDisk) {
        info.insert(QLatin1String(kFolderInfoIsLocked), isVolumeLockedWithURL(itemURL));
        info.insert(QLatin1String(kFolderInfoTotSize), volumeCapacityWithURL(itemURL));
        info.insert(QLatin1String(kFolderInfoFreeSize), volumeFreeCapacityWithURL(itemURL));
    } else {
        info.insert(QLatin1String(kFolderInfoIsPhotosLib), false);
    }
    return info;
}

QVariantList QVFilesUtilities::volumesLocationArray(const std::optional<QList<QUrl>> &urls) const
{
    QList<QUrl> items;
    if (urls) {
        items = *urls;
    } else {
        for (const platform::MountEntry &volume : platform::Volumes::shared()->userVolumes())
            items.append(QUrl::fromLocalFile(volume.mountPoint));
    }
    QVariantList descriptions;
    for (const QUrl &url : items) {
        const QVariantMap info = directoryInfoForURL(url);
        if (!info.isEmpty())
            descriptions.append(info);
    }
    return descriptions;
}

bool QVFilesUtilities::volumeOfPathIsMounted(const QString &path) const
{
    // Not the prefix test on the key form: every key begins with the startup
    // volume's, and ".../USB" is a prefix of ".../USB2".
    return platform::Volumes::shared()->isPathOnMountedVolume(fileSystemPathFromKeyForm(path));
}

QStringList QVFilesUtilities::libraryPackageExtensions() const
{
    return kLibraryExtensions;
}

bool QVFilesUtilities::isASupportedPackage(const QString &path) const
{
    if (path.isEmpty())
        return false;
    if (kLibraryExtensions.contains(pathExtension(path)))
        return true;
    if (isVolumeWithURL(QUrl::fromLocalFile(path)))
        return false;
    if (lastComponent(path) == kiPhotoLibraryName)
        return true;
    for (const QString &file : kiTunesLibraryFiles) {
        if (itemAtPathExists(path + QLatin1Char('/') + file))
            return true;
    }
    return false;
}

// ---- Trash ---------------------------------------------------------------------

QUrl QVFilesUtilities::trashURLForItemURL(const QUrl &url, platform::Error *answer) const
{
    if (url.isEmpty())
        return QUrl();
    platform::FileError error;
    if (isVolumeLockedWithURL(url)) {
        if (answer)
            *answer = platform::FileError::fromErrno(
                          EROFS, QStringLiteral("The volume of \u201C%1\u201D is locked").arg(url.toLocalFile()))
                          .toError();
        return QUrl();
    }
    const QString folder = platform::Trash::shared()->trashFolderForPath(url.toLocalFile(), &error);
    if (folder.isEmpty()) {
        if (error.code != EROFS) // a locked volume is no error
            qCWarning(lcVelmora, "NSTrashDirectory error: %s", qUtf8Printable(error.text));
        if (answer)
            *answer = error.toError();
        return QUrl();
    }
    return QUrl::fromLocalFile(folder);
}

QUrl QVFilesUtilities::startupTrashURL() const
{
    platform::FileError error;
    const QString folder = platform::Trash::shared()->homeTrashFolder(&error);
    if (folder.isEmpty()) {
        if (error.code != EROFS)
            qCWarning(lcVelmora, "NSTrashDirectory error: %s", qUtf8Printable(error.text));
        return QUrl();
    }
    return QUrl::fromLocalFile(folder);
}

bool QVFilesUtilities::itemURLIsInTheTrash(const QUrl &url) const
{
    const QVariant path = attributeWithURL(url, platform::ResourceKey::Path);
    return path.isValid() && platform::Trash::shared()->isInTrash(path.toString());
}

bool QVFilesUtilities::isInsideATrash(const QString &path) const
{
    return isTrashPath(path);
}

// ---- Choosing and dropping sources -----------------------------------------------

QList<QUrl> QVFilesUtilities::pasteboardItemsWithPasterboard(const QMimeData *pasteboard) const
{
    QList<QUrl> items;
    if (!pasteboard || !pasteboard->hasUrls())
        return items;
    for (const QUrl &url : pasteboard->urls()) {
        if (url.isLocalFile())
            items.append(platform::incomingUrl(url));
    }
    return items;
}

namespace {

// A folder passes, a mount point that is no disk of its own included; a
// volume root or anything else only as a supported package; a Lightroom
// catalog and a missing item (a dangling link) never.
bool isAcceptableSource(const QVFilesUtilities &fu, const QUrl &url)
{
    const QString path = fu.pathWithURL(url);
    if (path.isEmpty())
        return false;
    if ((!fu.isDirectoryWithURL(url) || fu.isVolumeWithURL(url)) && !fu.isASupportedPackage(path))
        return false;
    return pathExtension(path) != kLightroomCatalogExtension;
}

// The answer for an item that one lstat shows is neither a folder nor a link,
// so that a drag of many files costs one call each: such an item passes only
// when its name makes it a library package (a volume root is a folder, and a
// file holds no iTunes library file). None when the full checks must decide.
std::optional<bool> plainItemIsAcceptable(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    struct stat item = {};
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || ::lstat(platform::bytesOfPath(path).constData(), &item) != 0
        || S_ISDIR(item.st_mode) || S_ISLNK(item.st_mode))
        return std::nullopt;
    const QString extension = pathExtension(path);
    return (kLibraryExtensions.contains(extension) || lastComponent(path) == kiPhotoLibraryName)
           && extension != kLightroomCatalogExtension;
}

} // namespace

QList<QUrl> QVFilesUtilities::foldersWithItemsArray(const QList<QUrl> &items) const
{
    QList<QUrl> folders;
    for (const QUrl &item : items) {
        if (const std::optional<bool> plain = plainItemIsAcceptable(item)) {
            if (*plain)
                folders.append(item);
            continue;
        }
        const QUrl url = resolvedLinkURL(*this, item);
        if (isAcceptableSource(*this, url))
            folders.append(url);
    }
    return folders;
}

QList<QUrl> QVFilesUtilities::suitableURLsWithArray(const QList<QUrl> &items) const
{
    QList<QUrl> suitable;
    for (const QUrl &url : items) {
        if (!isAcceptableSource(*this, url))
            continue;
        const QString path = pathWithURL(url);
        if (systemFolderKindOfPath(path) != SystemFolderKind::None || isTrashPath(path))
            continue;
        suitable.append(url);
    }
    return suitable;
}

QString QVFilesUtilities::refusalReasonKey(const QUrl &url) const
{
    const QString path = pathWithURL(url);
    const bool acceptable = isAcceptableSource(*this, url);
    switch (path.isEmpty() ? SystemFolderKind::None : systemFolderKindOfPath(path)) {
    case SystemFolderKind::None:
        break;
    case SystemFolderKind::VolumeHolder:
        return QStringLiteral("no_folder_volume_holder_info");
    case SystemFolderKind::KernelTree:
    case SystemFolderKind::RunningSystem:
    case SystemFolderKind::FileSystemTop:
        return QStringLiteral("no_folder_system_info");
    }
    if (!acceptable)
        return !path.isEmpty() && isDirectoryWithURL(url) && isVolumeWithURL(url)
                   ? QStringLiteral("no_folder_disk_info")
                   : QStringLiteral("no_folder_not_a_folder_info");
    if (isTrashPath(path))
        return QStringLiteral("no_folder_trash_info");
    return QString();
}

// ---- Applications ----------------------------------------------------------------

QUrl QVFilesUtilities::appURLWithIdentifier(const QString &identifier) const
{
    // The identifier becomes a file name: nothing that could lead elsewhere.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier.contains(QChar(0)))
        return QUrl();
    for (const QString &folder : applicationFolders()) {
        const QString file = folder + QLatin1Char('/') + identifier + kDesktopEntrySuffix;
        if (QFileInfo(file).isFile())
            return QUrl::fromLocalFile(file);
    }
    return QUrl();
}

QString QVFilesUtilities::appNameWithIdentifier(const QString &identifier) const
{
    const QUrl url = appURLWithIdentifier(identifier);
    if (url.isEmpty())
        return QString(QLatin1String(""));
    const QString name = desktopEntryValue(url.toLocalFile(), kDesktopNameKey);
    return name.isNull() ? QString(QLatin1String("")) : name;
}

bool QVFilesUtilities::appWithIdentifierExists(const QString &identifier) const
{
    return !appURLWithIdentifier(identifier).isEmpty();
}

QString QVFilesUtilities::appVersionWithURL(const QUrl &url) const
{
    if (!url.isLocalFile())
        return QString();
    return desktopEntryValue(url.toLocalFile(), kDesktopVersionKey);
}

QString QVFilesUtilities::appExecWithURL(const QUrl &url) const
{
    if (!url.isLocalFile())
        return QString();
    return desktopEntryValue(url.toLocalFile(), kDesktopExecKey);
}

// ---- Icons -----------------------------------------------------------------------

QImage QVFilesUtilities::iconForItemPath(const QString &path, const QSize &size) const
{
    if (!itemAtPathExists(path))
        return QImage();
    return iconImage(path, size);
}

QImage QVFilesUtilities::iconOfItemWithURL(const QUrl &url, const QSize &size) const
{
    const QString path = url.isEmpty() ? QString() : pathWithURL(url);
    const QImage icon = path.isEmpty() ? QImage() : iconImage(path, size);
    return icon.isNull() ? placeholderImageWithSize(size) : icon;
}

QImage QVFilesUtilities::ghostIconWithIcon(const QImage &icon, const QSize &size) const
{
    if (size.isEmpty())
        return QImage();
    QImage image = emptyImage(size);
    if (icon.isNull())
        return image;
    QPainter painter(&image);
    painter.setOpacity(kGhostOpacity);
    // Drawn at the lower left corner, where the origin of the image lies.
    const QSizeF own = icon.deviceIndependentSize();
    painter.drawImage(QRectF(QPointF(0, size.height() - own.height()), own), icon);
    return image;
}

QImage QVFilesUtilities::placeholderImageWithSize(const QSize &size) const
{
    if (size.isEmpty())
        return QImage();
    QImage image = emptyImage(size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax(size.width(), kPlaceholderMinimumSide);
    const qreal height = qMax(size.height(), kPlaceholderMinimumSide);
    // From the lower left corner: a small image shows the lower left of the rectangle.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, size.height() - height, width, height), kPlaceholderRadius, kPlaceholderRadius);
    QPen outline(QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.9f));
    outline.setWidthF(1.0);
    painter.setPen(outline);
    painter.setBrush(QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.3f));
    painter.drawPath(shape);
    return image;
}
