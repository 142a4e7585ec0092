#include "library/libraries/QVPhotosSupport.h"

#include "library/QVFilesUtilities.h"
#include "library/StringPathExtensions.h"
#include "platform/files/Bookmark.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/StringTables.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unordered_map>

namespace {

const QString kPhotoLibraryPreferences =
    QStringLiteral("~/Library/Containers/com.apple.photolibraryd/Data/Library/Preferences/com.apple.photolibraryd.plist");
// A preferences file is small; anything larger is not one.
constexpr qint64 kMaxPreferencesSize = 16 * 1024 * 1024;

struct FoldedHash
{
    size_t operator()(const QString &s) const noexcept { return qHash(s); }
};
template<class T>
using UuidMap = std::unordered_map<QString, T, FoldedHash>;

int compareFolded(const std::optional<QString> &a, const std::optional<QString> &b)
{
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0); // none first
    return a->compare(*b);
}

} // namespace

QVPhotosSupport *QVPhotosSupport::sharedControl()
{
    static QVPhotosSupport instance;
    return &instance;
}

QString QVPhotosSupport::foldedUuid(const QString &uuid)
{
    QString folded = uuid;
    for (QChar &c : folded) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

bool QVPhotosSupport::isUsableUuid(const QString &uuid)
{
    if (uuid.isEmpty())
        return false;
    for (QChar c : uuid) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_' || u == '+' || u == '%' || u == '/' || u == '=' || u == '.';
        if (!ok)
            return false;
    }
    return true;
}

QString QVPhotosSupport::mastersPhotosLocationWithPath(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return QString();
    const QString masters = stringByExpandingTildeInPathIsForActualHome(libraryPath, true) + QStringLiteral("/Masters");
    return QFileInfo(masters).isDir() ? masters : QString();
}

bool QVPhotosSupport::isPathSystemPhotoLibrary(const QString &libraryPath) const
{
    if (libraryPath.isEmpty())
        return false;
    QFile file(stringByExpandingTildeInPathIsForActualHome(kPhotoLibraryPreferences, true));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPreferencesSize)
        return false;
    const std::optional<QVariant> plist = platform::propertyListFromData(file.read(kMaxPreferencesSize));
    if (!plist)
        return false;
    const QVariant bookmark = plist->toMap()
                                  .value(QStringLiteral("WellKnownLibraryPathCache"))
                                  .toMap()
                                  .value(QStringLiteral("cache"))
                                  .toMap()
                                  .value(QStringLiteral("kRDLibraryKey_Canonical"));
    const QString recorded = bookmark.metaType().id() == QMetaType::QByteArray
                                 ? platform::pathFromBookmarkData(bookmark.toByteArray())
                                 : QString();
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    return files->setAbsolutePath(libraryPath) == files->setAbsolutePath(recorded);
}

std::vector<QVPhotosSupport::Photo> QVPhotosSupport::masterImagesWithArray(const std::vector<MasterRow> &masters,
                                                                           const std::vector<VersionRow> &versions,
                                                                           std::vector<MembershipRow> memberships) const
{
    // Equal keys keep the first row: a master's first version, a version's
    // lowest container.
    UuidMap<const VersionRow *> versionOfMaster;
    versionOfMaster.reserve(versions.size());
    for (const VersionRow &version : versions)
        versionOfMaster.try_emplace(foldedUuid(version.masterUuid), &version);

    std::vector<std::pair<QString, const MembershipRow *>> byContainer;
    byContainer.reserve(memberships.size());
    for (const MembershipRow &membership : memberships)
        byContainer.emplace_back(foldedUuid(membership.containerUuid), &membership);
    std::stable_sort(byContainer.begin(), byContainer.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    UuidMap<const QString *> containerOfVersion;
    containerOfVersion.reserve(byContainer.size());
    for (const auto &[folded, membership] : byContainer)
        containerOfVersion.try_emplace(foldedUuid(membership->objectUuid), &membership->containerUuid);

    std::vector<Photo> photos;
    photos.reserve(masters.size());
    for (const MasterRow &master : masters) {
        if (master.isInTrash != 0)
            continue;
        const auto version = versionOfMaster.find(foldedUuid(master.uuid));
        if (version == versionOfMaster.end() || version->second->isInTrash != 0)
            continue;
        const QString &uuid = version->second->uuid;
        if (!isUsableUuid(uuid))
            continue;
        Photo photo{uuid, master.imagePath, std::nullopt};
        const auto container = containerOfVersion.find(foldedUuid(uuid));
        if (container != containerOfVersion.end())
            photo.projectUuid = *container->second;
        photos.push_back(std::move(photo));
    }

    std::vector<std::pair<std::optional<QString>, size_t>> keys;
    keys.reserve(photos.size());
    for (size_t i = 0; i < photos.size(); ++i)
        keys.emplace_back(
            photos[i].projectUuid ? std::optional<QString>(foldedUuid(*photos[i].projectUuid)) : std::nullopt, i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return compareFolded(a.first, b.first) < 0; });
    std::vector<Photo> ordered;
    ordered.reserve(photos.size());
    for (const auto &key : keys)
        ordered.push_back(std::move(photos[key.second]));
    return ordered;
}

std::vector<QVPhotosSupport::Album> QVPhotosSupport::albumsWithPhotos(const std::vector<Photo> &photos,
                                                                      const std::vector<AlbumRow> &albums,
                                                                      const std::function<bool()> &wasStopped) const
{
    std::vector<Album> result;
    // The photos of each album, grouped once (not one walk of all photos per album).
    UuidMap<std::vector<const Photo *>> byAlbum;
    Album withoutAlbum;
    for (const Photo &photo : photos) {
        if (photo.projectUuid)
            byAlbum[foldedUuid(*photo.projectUuid)].push_back(&photo);
        else
            withoutAlbum.children.push_back(photo);
    }
    if (!withoutAlbum.children.empty()) {
        withoutAlbum.uuid = QString::fromUtf16(kImagesWithoutAlbum);
        withoutAlbum.name = platform::localizedString(QStringLiteral("images_without_album"));
        result.push_back(std::move(withoutAlbum));
    }
    for (const AlbumRow &row : albums) {
        if (!isListedAlbum(row))
            continue;
        const auto group = byAlbum.find(foldedUuid(row.uuid));
        if (group != byAlbum.end() && !group->second.empty()) {
            Album album{row.uuid, row.name, {}};
            album.children.reserve(group->second.size());
            for (auto it = group->second.rbegin(); it != group->second.rend(); ++it)
                album.children.push_back(**it);
            result.push_back(std::move(album));
        }
        if (wasStopped && wasStopped())
            break;
    }
    return result;
}

bool QVPhotosSupport::isListedAlbum(const AlbumRow &album)
{
    return album.albumType >= 1 && !album.name.isEmpty();
}

void QVPhotosSupport::sortAlbumsByName(std::vector<Album> *albums)
{
    std::stable_sort(albums->begin(), albums->end(),
                     [](const Album &a, const Album &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; });
}
