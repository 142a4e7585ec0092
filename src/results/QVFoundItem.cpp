/*
 * Holds one found file: its place, size, dates, kind, icon and the values a list sorts by.
 * initWithSearchItem() fills it from a search item; afterwards url() answers where the file is
 * now, by the recorded place or, when nothing is found there, by the bookmark data from
 * createAlias(). Path, size, kind, icon and dates are built on that answer and may touch the disk
 * on request. The bookmark can only help if createAlias() ran before the file moved. m_mutex
 * guards the location, name, kind and icon and is released before file calls and before calling
 * methods that lock it again.
 */
#include "results/QVFoundItem.h"

#include "library/QVDateUtilities.h"
#include "library/QVFilesUtilities.h"
#include "library/SystemUtilities.h"
#include "platform/files/ResourceValues.h"
#include "sources/search/QVSearchItem.h"
#include "sources/search/TreeToCheck.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutexLocker>

#include <limits>

namespace {

constexpr quint64 kDateStyleLong = 3;

QVFilesUtilities &files()
{
    return *QVFilesUtilities::sharedControl();
}

} // namespace

QVFoundItem::QVFoundItem(PrivateTag)
{
}

QVFoundItem::~QVFoundItem() = default;

std::shared_ptr<QVFoundItem> QVFoundItem::itemWithSearchItem(const QVSearchItem &item)
{
    return make<QVFoundItem>(item);
}

std::shared_ptr<QVFoundItem> QVFoundItem::itemWithTreeNode(const TreeToCheck &node)
{
    return makeFromNode<QVFoundItem>(node);
}

const QVSearchItem &QVFoundItem::nodeItem(const TreeToCheck &node)
{
    return node.item;
}

qint64 QVFoundItem::nodeGroupID(const TreeToCheck &node)
{
    return qint64(node.groupID);
}

// Starts the item over: the stored path, bookmark, kind, icon and explicit URL are dropped before
// the new values go in, so nothing found for an earlier file answers for this one.
void QVFoundItem::initWithSearchItem(const QVSearchItem &item)
{
    {
        QMutexLocker lock(&m_mutex);
        m_storedPath.clear();
        m_hasStoredPath = false;
        m_aliasData.clear();
        m_kind.reset();
        m_fileIcon = QImage();
        m_hasIcon = false;
        m_url = QUrl();
        m_urlSet = false;
    }
    // One string serves as key and as local path: m_localStart is the offset at which the search
    // item's own path begins inside the key. A key of 30 characters ending with a path of 20 gives
    // 10. If the key does not end with that path, the offset stays -1 and the path is kept as an
    // explicit URL instead.
    m_keyPath = item.path().isEmpty() ? QString() : files().setAbsolutePath(item.path());
    m_localStart = -1;
    if (!item.path().isEmpty()) {
        if (m_keyPath.endsWith(item.path())) {
            m_localStart = m_keyPath.size() - item.path().size();
        } else {
            QMutexLocker lock(&m_mutex);
            m_url = QUrl::fromLocalFile(item.path());
            m_urlSet = true;
        }
    }
    m_dateCreated = 0.0;
    m_isRemoved = false;
    m_isMarked = false;
    m_dupeIsAccepted = item.dupeIsAccepted();
    m_dupeAcceptedDate = item.dupeAcceptedDate();
    m_hiddenBySystem = item.hiddenBySystem();
    m_fileID = item.fileID();
    quint64 size = item.size();
    // A size of 0 may mean that the search item had none, so the disk is asked once here. If that
    // fails too, 0 stays and size() tries again later.
    if (size == 0 && !item.path().isEmpty())
        size = readTotalSize(QUrl::fromLocalFile(item.path())).value_or(0);
    m_size = size;
    m_dateModified = item.dateModified();
    m_indexedDateModified = item.dateModified();
}

// Takes over new index values without touching the location, name, kind, icon or the marked and
// removed flags. A size of 0 is ignored, so it cannot wipe out a known one.
void QVFoundItem::refreshWithSearchItem(const QVSearchItem &item)
{
    m_fileID = item.fileID();
    if (item.size() != 0)
        m_size = item.size();
    m_dateModified = item.dateModified();
    m_indexedDateModified = item.dateModified();
    m_dupeIsAccepted = item.dupeIsAccepted();
    m_dupeAcceptedDate = item.dupeAcceptedDate();
    m_hiddenBySystem = item.hiddenBySystem();
}

// ---- Location -----------------------------------------------------------------

QUrl QVFoundItem::urlField() const
{
    {
        // An explicit URL, set at the start or by a resolved bookmark, takes precedence over the
        // path held inside the key.
        QMutexLocker lock(&m_mutex);
        if (m_urlSet)
            return m_url;
    }
    const QStringView local = storedLocalPath();
    return local.isEmpty() ? QUrl() : QUrl::fromLocalFile(local.toString());
}

QUrl QVFoundItem::url() const
{
    return resolvedUrl();
}

QUrl QVFoundItem::resolvedUrl() const
{
    const QUrl field = urlField();
    QByteArray alias;
    {
        // The bookmark is copied so that the lock is free during the file calls below.
        QMutexLocker lock(&m_mutex);
        alias = m_aliasData;
    }
    // A removed item keeps answering its last known place. Without this exit the existence check
    // would give an empty URL, or the bookmark could lead to wherever the file went.
    if (field.isEmpty() || m_isRemoved)
        return field;
    if (!files().pathWithURL(field).isEmpty())
        return field;
    if (alias.isEmpty())
        return QUrl();
    bool stale = false;
    const QUrl resolved = files().urlWithDataAlias(alias, &stale);
    // A resolution that finds nothing keeps the field: the bookmark's volume
    // may only be away for a while, and a later request tries again.
    if (resolved.isEmpty())
        return QUrl();
    {
        // Remembered as the explicit URL, so later requests start from the new place and need no
        // bookmark while the file stays there.
        QMutexLocker lock(&m_mutex);
        m_url = resolved;
        m_urlSet = true;
    }
    return files().pathWithURL(resolved).isEmpty() ? QUrl() : resolved;
}

QString QVFoundItem::path() const
{
    // Two different failures: "--" when url() finds no place at all, and an empty string when
    // there is a place but no file path can be had for it, as for a removed item whose file is
    // gone.
    const QUrl location = url();
    if (location.isEmpty())
        return QStringLiteral("--");
    const QString real = files().pathWithURL(location);
    if (real.isEmpty())
        return QString();
    return files().setAbsolutePath(real);
}

QString QVFoundItem::name() const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_hasName)
            return m_name;
    }
    // path() locks m_mutex on its way through urlField(), so the name is made without the lock.
    // The second check then keeps the name of whichever thread stored first; "/a/b.txt" gives
    // "b.txt", and a text without a slash is taken whole.
    const QString current = path();
    const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
    const QString made = slash < 0 ? current : current.mid(slash + 1);
    QMutexLocker lock(&m_mutex);
    if (!m_hasName) {
        m_name = made;
        m_hasName = true;
    }
    return m_name;
}

QString QVFoundItem::extension() const
{
    return QVSearchItem::pathExtension(name()).toString();
}

// m_aliasMutex lets one thread at a time make the bookmark and store it, while m_mutex is held
// just for the assignment so that readers are not kept waiting by the file work. An empty location
// clears the bookmark data.
void QVFoundItem::createAlias()
{
    QMutexLocker aliasLock(&m_aliasMutex);
    const QUrl field = urlField();
    const QByteArray data =
        field.isEmpty() ? QByteArray() : files().bookmarkWithURL(field, {QStringLiteral("NSURLPathKey")});
    {
        QMutexLocker lock(&m_mutex);
        m_aliasData = data;
    }
    setStorePath();
}

// The stored path is written once: later calls leave it as it is, even if the file has moved,
// until initWithSearchItem() clears it. The flag is tested again under the second lock because
// another thread may have stored a path during the file call.
void QVFoundItem::setStorePath()
{
    const QUrl field = urlField();
    if (field.scheme().isEmpty())
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (m_hasStoredPath)
            return;
    }
    const QString current = files().pathWithURL(field);
    if (current.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    if (!m_hasStoredPath) {
        m_storedPath = current;
        m_hasStoredPath = true;
    }
}

QString QVFoundItem::storedPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_hasStoredPath ? m_storedPath : QString();
}

QByteArray QVFoundItem::aliasData() const
{
    QMutexLocker lock(&m_mutex);
    return m_aliasData;
}

// ---- Attributes -----------------------------------------------------------------

std::optional<quint64> QVFoundItem::readTotalSize(const QUrl &location) const
{
    // An unreadable size is kept apart from a true 0, which lets callers choose their own
    // fallback.
    const QVariant value = files().attributeWithURL(location, platform::ResourceKey::TotalFileSize);
    if (!value.isValid())
        return std::nullopt;
    return value.toULongLong();
}

quint64 QVFoundItem::size() const
{
    // 0 stands for not known yet, so a file that really is empty is read again at each request.
    if (m_size != 0)
        return m_size;
    const QUrl location = url();
    if (location.scheme().isEmpty())
        return 0;
    if (const std::optional<quint64> read = readTotalSize(location)) {
        m_size = *read;
        return *read;
    }
    return 0;
}

void QVFoundItem::gatherKind() const
{
    {
        QMutexLocker lock(&m_mutex);
        // An empty but set kind makes other threads calling kind() return an empty text at once
        // instead of starting the same lookup. It also stays when there is no location, so that
        // case is not tried again.
        m_kind = QString();
    }
    const QUrl location = url();
    if (location.scheme().isEmpty())
        return;
    const QString local = files().pathWithURL(location);
    QString description;
    if (!local.isEmpty()) {
        static const QMimeDatabase database;
        description = database.mimeTypeForFile(local).comment();
    }
    QMutexLocker lock(&m_mutex);
    if (description.isEmpty())
        m_kind.reset(); // read again at the next request
    else
        m_kind = description;
}

QString QVFoundItem::kind() const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_kind)
            return *m_kind;
    }
    // Read back under the lock, as gatherKind() may have reset the kind after finding no
    // description; the caller then gets an empty text.
    gatherKind();
    QMutexLocker lock(&m_mutex);
    return m_kind.value_or(QString());
}

namespace {

// Answers the date of the given key, or the utilities' wrongDate() when there is no key, no
// location or no readable value. Callers cannot tell these cases apart.
double dateOf(const QUrl &location, std::optional<platform::ResourceKey> key)
{
    const double fallback = QVDateUtilities::sharedControl()->wrongDate();
    if (!key || location.isEmpty())
        return fallback;
    const QVariant value = QVFilesUtilities::sharedControl()->attributeWithURL(location, *key);
    return value.isValid() ? value.toDouble() : fallback;
}

} // namespace

double QVFoundItem::dateModified() const
{
    // The item at its indexed place, as url() finds it first: one stat of
    // the file there instead of an existence check and then a stat. A rule
    // over a million copies reads a million dates.
    bool atIndexedPlace = false;
    {
        QMutexLocker lock(&m_mutex);
        atIndexedPlace = !m_urlSet;
    }
    const QStringView local = storedLocalPath();
    if (atIndexedPlace && !local.isEmpty()) {
        // A failed read is no answer yet: it falls through to the slower way below, where url()
        // can still find a moved file by its bookmark.
        const std::optional<QVariant> date = platform::ResourceValues::resourceValueAtPath(
            local.toString(), platform::ResourceKey::ContentModificationDate);
        if (date && date->isValid()) {
            m_dateModified = date->toDouble();
            return m_dateModified;
        }
    }
    // Each call replaces m_dateModified with what the disk says now, or with the fallback date;
    // m_indexedDateModified keeps the indexed one.
    m_dateModified = dateOf(url(), platform::ResourceKey::ContentModificationDate);
    return m_dateModified;
}

double QVFoundItem::dateCreated() const
{
    m_dateCreated = dateOf(url(), platform::ResourceKey::CreationDate);
    return m_dateCreated;
}

double QVFoundItem::dateAdded() const
{
    // Linux keeps no date of addition to a folder: always the fallback,
    // without a look at the disk.
    m_dateAdded = dateOf(QUrl(), std::nullopt);
    return m_dateAdded;
}

QString QVFoundItem::formattedDateModified() const
{
    return QVDateUtilities::sharedControl()->stringWithSeconds(dateModified(), kDateStyleLong, true, false);
}

QString QVFoundItem::formattedDateCreated() const
{
    return QVDateUtilities::sharedControl()->stringWithSeconds(dateCreated(), kDateStyleLong, true, false);
}

bool QVFoundItem::isInvisible() const
{
    const QUrl location = url();
    if (location.scheme().isEmpty())
        return false;
    return files().isHiddenWithURL(location);
}

QImage QVFoundItem::fileIcon() const
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_hasIcon)
            return m_fileIcon;
    }
    const QUrl location = url();
    if (location.scheme().isEmpty())
        return QImage();
    QImage icon = files().iconOfItemWithURL(location, QSize(32, 32));
    // Hidden files get the ghosted form of their icon. This is decided when the icon is first made
    // and kept with it, so a later change of visibility does not show.
    if (isInvisible())
        icon = files().ghostIconWithIcon(icon, QSize(32, 32));
    QMutexLocker lock(&m_mutex);
    if (!m_hasIcon) {
        m_fileIcon = icon;
        m_hasIcon = true;
    }
    return m_fileIcon;
}

// ---- Sort values ------------------------------------------------------------------

bool QVFoundItem::isAscending(const QString &key)
{
    // A key without an entry, like a missing dictionary, counts as descending.
    const std::shared_ptr<const QVariantMap> directions = SortingAscendingDict();
    if (!directions)
        return false;
    const auto it = directions->constFind(key);
    return it != directions->cend() && it->toBool();
}

QVSortValue QVFoundItem::valueForString(const QString &text, const QString &key)
{
    if (!text.isEmpty())
        return QVSortValue(text);
    // The blank depends on the direction of the sort, so it must be made anew when the direction
    // changes.
    return QVSortValue::blankString(isAscending(key));
}

QVSortValue QVFoundItem::valueForNumber(quint64 number, const QString &key)
{
    if (number != 0)
        return QVSortValue(number);
    return QVSortValue::blankNumber(isAscending(key));
}

QVSortValue QVFoundItem::cfDateModified() const
{
    return QVSortValue(dateModified());
}

QVSortValue QVFoundItem::cfDateAdded() const
{
    const double added = dateAdded();
    // A missing date becomes the largest qint64 whatever the direction, unlike the blanks above,
    // which follow it.
    if (added == 0)
        return QVSortValue(std::numeric_limits<qint64>::max());
    return QVSortValue(added);
}

QVSortValue QVFoundItem::cfDateHidden() const
{
    const double accepted = m_dupeAcceptedDate;
    // As with the date added, 0 means that no date was set and is replaced by the largest number.
    if (accepted == 0)
        return QVSortValue(std::numeric_limits<qint64>::max());
    return QVSortValue(accepted);
}

// Maps a column key to the value its rows are compared by. Some columns read the disk here, so
// sorting by date or kind can cost a file access for each item.
QVSortValue QVFoundItem::valueForUndefinedKey(const QString &key) const
{
    if (key == kGroupIdCol)
        return QVSortValue(groupID());
    if (key == kCheckCol)
        return QVSortValue(qint64(isMarked() ? 1 : 0));
    // Inverted against the flag: an accepted duplicate gives 0 and any other item 1.
    if (key == kShowCol)
        return QVSortValue(qint64(dupeIsAccepted() ? 0 : 1));
    if (key == kDupeAcceptedDateCol)
        return cfDateHidden();
    if (key == kNameCol)
        return QVSortValue(name());
    if (key == kDateAddedCol)
        return cfDateAdded();
    if (key == kDateModifiedCol)
        return cfDateModified();
    if (key == kKindCol)
        return QVSortValue(kind());
    if (key == kSizeCol)
        return QVSortValue(size());
    if (key == kExtensionCol)
        return valueForString(extension(), key);
    if (key == kPathCol)
        return QVSortValue(path());
    // A plain file has neither value, so it gives a blank number, which keeps the column numeric
    // beside items that do have one. QVFoundImage answers the date taken itself before coming
    // here.
    if (key == kDurationCol || key == kDateTakenCol)
        return valueForNumber(0, key);
    // Unknown keys are no error: they give a blank string that follows the sort direction.
    return valueForString(QString(), key);
}
