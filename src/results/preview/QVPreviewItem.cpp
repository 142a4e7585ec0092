/*
 * Turns a found item into the texts and the folder list that a preview card shows. Each text
 * getter locks the weak reference, casts to picture or song where the fact needs it, and formats
 * the answer on the spot, so later changes of the item show at the next request. The folder list
 * is the exception: oldStylePath builds it at the first call and keeps it. A freed item gives
 * empty texts, except the size, which becomes "--".
 */
#include "results/preview/QVPreviewItem.h"

#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/volumes/Volumes.h"
#include "results/QVFoundImage.h"
#include "results/QVFoundSong.h"

#include <QDir>

namespace {

// Callers use this only after their cast succeeded: a picture without a camera reads "unknown",
// while a song asked for its camera gives an empty string.
QString unknownIfEmpty(const QString &text)
{
    return text.isEmpty() ? platform::localizedString(QStringLiteral("unknown")) : text;
}

std::shared_ptr<QVFoundImage> asImage(const QVFoundItemPtr &item)
{
    // The cast gives null for a null item as well as for another kind, so one check in the getters
    // covers both a freed item and a wrong one.
    return std::dynamic_pointer_cast<QVFoundImage>(item);
}

std::shared_ptr<QVFoundSong> asSong(const QVFoundItemPtr &item)
{
    return std::dynamic_pointer_cast<QVFoundSong>(item);
}

} // namespace

std::shared_ptr<QVPreviewItem> QVPreviewItem::initWithFoundItem(const QVFoundItemPtr &item)
{
    auto made = std::make_shared<QVPreviewItem>();
    made->m_item = item;
    made->m_identity = item.get();
    return made;
}

QUrl QVPreviewItem::url() const
{
    const QVFoundItemPtr found = item();
    return found ? found->url() : QUrl();
}

bool QVPreviewItem::isImage() const
{
    return asImage(item()) != nullptr;
}

bool QVPreviewItem::isSong() const
{
    return asSong(item()) != nullptr;
}

quint64 QVPreviewItem::width() const
{
    const auto image = asImage(item());
    return image ? image->width() : 0;
}

quint64 QVPreviewItem::height() const
{
    const auto image = asImage(item());
    return image ? image->height() : 0;
}

QString QVPreviewItem::name() const
{
    const QVFoundItemPtr found = item();
    return found ? found->name() : QString();
}

QString QVPreviewItem::kind() const
{
    const QVFoundItemPtr found = item();
    return found ? found->kind() : QString();
}

QString QVPreviewItem::size() const
{
    const QVFoundItemPtr found = item();
    const quint64 bytes = found ? found->sizeUpdateListIfNeeded(true) : 0;
    // Zero stands for a freed item and for an item that reports no bytes; both show dashes.
    if (bytes == 0)
        return QStringLiteral("--");
    // The unit is read at each call, so a changed setting shows at the next request.
    const auto scale = quint16(platform::standardUserDefaults().integerForKey(QStringLiteral("size_unit")));
    return QVNumberUtilities::sharedControl()->sizeToFormatString(bytes, scale, true);
}

QString QVPreviewItem::dateModified() const
{
    const QVFoundItemPtr found = item();
    return found ? found->formattedDateModified() : QString();
}

QString QVPreviewItem::dateCreated() const
{
    const QVFoundItemPtr found = item();
    return found ? found->formattedDateCreated() : QString();
}

QString QVPreviewItem::dateTaken() const
{
    const auto image = asImage(item());
    return image ? unknownIfEmpty(image->formattedDateTaken()) : QString();
}

QString QVPreviewItem::dimension() const
{
    const auto image = asImage(item());
    return image ? unknownIfEmpty(image->formattedImageSize()) : QString();
}

QString QVPreviewItem::camera() const
{
    const auto image = asImage(item());
    return image ? unknownIfEmpty(image->camera()) : QString();
}

QString QVPreviewItem::latitude() const
{
    const auto image = asImage(item());
    return image ? unknownIfEmpty(image->formattedLatitude()) : QString();
}

QString QVPreviewItem::longitude() const
{
    const auto image = asImage(item());
    return image ? unknownIfEmpty(image->formattedLongitude()) : QString();
}

QString QVPreviewItem::songName() const
{
    const auto song = asSong(item());
    return song ? unknownIfEmpty(song->songName()) : QString();
}

QString QVPreviewItem::artist() const
{
    const auto song = asSong(item());
    return song ? unknownIfEmpty(song->artist()) : QString();
}

QString QVPreviewItem::album() const
{
    const auto song = asSong(item());
    return song ? unknownIfEmpty(song->album()) : QString();
}

QString QVPreviewItem::time() const
{
    const auto song = asSong(item());
    return song ? unknownIfEmpty(song->formattedTime()) : QString();
}

QString QVPreviewItem::bitRate() const
{
    const auto song = asSong(item());
    return song ? unknownIfEmpty(song->formattedBitRate()) : QString();
}

QVariantMap QVPreviewItem::entryWithURL(const QUrl &url)
{
    const QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    const QString name = files->itemDisplayNameWithURL(url);
    // A place without a display name still gives an entry with all four keys, so readers of the
    // list find the same shape at every level.
    if (name.isEmpty())
        return {{kNameCol, QString(kNoItemFound)}, {kUrl, QString()}, {kIsInvisible, false}, {kFinderTagCol, 0}};
    return {{kNameCol, name},
            {kUrl, url},
            {kIsInvisible, files->isHiddenWithURL(url)},
            {kFinderTagCol, int(files->finderTagWithURL(url))}};
}

QVariantList QVPreviewItem::oldStylePath() const
{
    // The first answer stays for this object's lifetime, including the root-only one below; a
    // later move of the file does not change it.
    if (m_oldStylePath)
        return *m_oldStylePath;
    const QUrl location = url();
    const QString real = location.isLocalFile() ? QDir::cleanPath(location.toLocalFile()) : QString();
    // The loop further down cuts at slashes, so it needs an absolute local path.
    if (real.isEmpty() || !real.startsWith(QLatin1Char('/'))) {
        m_oldStylePath = QVariantList{entryWithURL(QUrl::fromLocalFile(QStringLiteral("/")))};
        return *m_oldStylePath;
    }
    // From the mount that holds the file, not from the path's first folder:
    // a USB stick's files start at the stick.
    QString top = QStringLiteral("/");
    if (const auto mount = platform::Volumes::shared()->mountForItem(real))
        top = QDir::cleanPath(mount->mountPoint);
    // The mount must be the path itself or end at a slash in it: "/Volumes/A" is no parent of
    // "/Volumes/AB/x". Otherwise the list starts at "/".
    if (top != QLatin1String("/") && !real.startsWith(top + QLatin1Char('/')) && real != top)
        top = QStringLiteral("/");
    QVariantList entries;
    QString current = real;
    // Walks upwards and prepends, so the list ends up top first. With "/Volumes/Stick/a/b.txt" on
    // "/Volumes/Stick" it adds b.txt, then a, and stops. The length check ends the loop even if no
    // step equals the top exactly.
    while (current != top && current.size() > top.size()) {
        entries.prepend(entryWithURL(QUrl::fromLocalFile(current)));
        current = current.left(current.lastIndexOf(QLatin1Char('/')));
        // Cutting "/a.txt" at its only slash leaves nothing, which means the root.
        if (current.isEmpty())
            current = QStringLiteral("/");
    }
    // Added outside the loop, so a path that is itself the mount point gives exactly one entry.
    entries.prepend(entryWithURL(QUrl::fromLocalFile(top)));
    m_oldStylePath = entries;
    return entries;
}
