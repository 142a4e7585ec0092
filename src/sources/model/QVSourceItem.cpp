/*
 * Keeps the live state of one source, from its stored dictionary to its index figures, and derives
 * its names, database path and display texts from it. initWithDictionary() fills the fields
 * quietly; later changes go through setters that swap the field first and then announce the old
 * and new value. Edits of the criteria change the record's dictionary, write the result to the
 * registry's entry and then ask for a new search. The store, indexer and searcher are made on
 * first use, while work that must wait for indexing and searching to end is queued in whenIdle().
 */
#include "sources/model/QVSourceItem.h"

#include "library/QVAppsSupport.h"
#include "library/QVCriteriaKeys.h"
#include "library/QVDateUtilities.h"
#include "library/QVDictionaryValues.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/apps/QVBRAppsSupport.h"
#include "library/apps/QVLibraryApplication.h"
#include "platform/Log.h"
#include "platform/files/FileTime.h"
#include "platform/PathBytes.h"
#include "platform/files/SecurityScope.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceContentPane.h"
#include "sources/model/QVSourceEntries.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/model/QVSourceOwnedObjects.h"
#include "sources/store/QVVIndexSchema.h"
#include "sources/store/QVVelmoraSQLite.h"

#include <QCryptographicHash>
#include <QFile>

#include <utility>

#include <sys/stat.h>

using namespace sourcekeys;
using namespace criteriakeys;

namespace {

constexpr quint16 kInfoSizeScale = 4; // bytes up to terabytes
// Room left in a file name (255 bytes) for the hash, a copy's time stamp and ".vdb".
constexpr qsizetype kMaxDatabaseComponentBytes = 200;
// Twelve hex digits are 48 bits of the SHA-256 of the absolute path. They tell apart sources whose
// last folder names are equal, or become equal once cut.
constexpr qsizetype kDatabaseHashChars = 12;
// SQLite opens no database whose full path passes about 510 bytes; an old
// copy adds a time stamp of 17 and a journal "-journal" to the path. A longer
// path keeps its first folders and a hash of the rest.
constexpr qsizetype kMaxDatabasePathBytes = 480;
// The name's own part in such a shortened path.
constexpr qsizetype kShortDatabaseComponentBytes = 64;
// Sixteen hex digits, 64 bits, stand for the parent folders that a shortened path drops.
constexpr qsizetype kParentHashChars = 16;
const QSize kPlaceholderIconSize(80, 80);

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// "Photos.old" -> "Photos"; a name that is only an extension (".hidden") stays.
QString deletingPathExtension(const QString &name)
{
    // Only the last suffix goes: "a.tar.gz" becomes "a.tar".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// At most maxBytes of the name's bytes on disk, cut between characters.
QString truncatedToUtf8Bytes(const QString &text, qsizetype maxBytes)
{
    if (platform::bytesOfPath(text).size() <= maxBytes)
        return text;
    QString result;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is measured and copied as one unit, since half a pair is no valid
        // character. With a limit of 5, two ASCII letters followed by an emoji of 4 UTF-8 bytes
        // stop after the letters, because 2 + 4 passes 5.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype charBytes = platform::bytesOfPath(text.mid(i, length)).size();
        // Stops at the first character that does not fit instead of trying shorter ones after it.
        // The result is thus a prefix of the text, which databaseFilePath() relies on when it
        // looks at the character after the cut.
        if (bytes + charBytes > maxBytes)
            break;
        result += text.mid(i, length);
        bytes += charBytes;
        i += length;
    }
    return result;
}

QStringList stringList(const QVariant &value)
{
    // A missing key arrives as an invalid variant, whose toList() is empty, so entries without the
    // key load as an empty list.
    QStringList list;
    for (const QVariant &element : value.toList())
        list.append(element.toString());
    return list;
}

QVariantList variantList(const QStringList &list)
{
    QVariantList result;
    for (const QString &text : list)
        result.append(text);
    return result;
}

} // namespace

// Loading happens here and not in the constructor because setItemsWithDict() calls
// shared_from_this(), which works only once a shared_ptr owns the record.
std::shared_ptr<QVSourceItem> QVSourceItem::initWithDictionary(const QVariantMap &item,
                                                               const std::shared_ptr<QVSourceEntries> &controller)
{
    auto record = std::make_shared<QVSourceItem>(PrivateTag());
    // Set before the load, which asks the registry for a library's database number.
    record->m_sourcesCntrl = controller;
    record->setItemsWithDict(item);
    record->m_reindexTitle.store(text("reindex"));
    return record;
}

QVSourceItem::QVSourceItem(PrivateTag)
{
}

QVSourceItem::~QVSourceItem()
{
    // The registry started the access before it made the record.
    if (const QUrl location = m_url.load(); !location.isEmpty())
        platform::stopAccessingSecurityScopedResource(location);
}

// ---- Loading ------------------------------------------------------------------

void QVSourceItem::setItemsWithDict(const QVariantMap &item)
{
    // The dictionary is completed as a local copy and stored afterwards, so m_criteria does not
    // hold it without the setSameSearch() edit.
    QVariantMap criteria = item.value(kCriteria).toMap();
    QVCriteria::sharedControl()->setSameSearch(criteria);
    m_url.store(item.value(kUrl).toUrl());
    m_excludedByLocation.store(stringList(item.value(kExcludedByLocation)));
    m_rawExtensionsToExclude.store(stringList(item.value(kRawExcludedExtensions)));
    m_criteria.store(criteria);
    m_databasePath.store(item.value(kDatabasePath).toString());
    m_switchIsOn = qvdict::toBool(item.value(kObservingIsOn));
    m_observingStarted = qvdict::toBool(item.value(kObservingHasStarted));
    m_showAcceptedDupes = qvdict::toBool(item.value(kShowAcceptedDupes));

    // Needs m_url from above, because path() reads it. appTag() further down in turn answers
    // kNoAppTag until this flag is set, so the three steps cannot be swapped.
    m_isAppSupport = QVFilesUtilities::sharedControl()->isASupportedPackage(path());
    if (!m_isAppSupport)
        return;

    const std::shared_ptr<QVSourceEntries> controller = sourcesCntrl();
    // Without a registry the number keeps its previous value. It is assigned directly, not through
    // setDatabasePathID(), so the load announces nothing for it.
    if (controller)
        m_databasePathID = controller->nextDatabasePathID();
    const qint64 tag = appTag();
    // Changes the record only. The stored entry receives this filter when a later criteria edit
    // writes the whole dictionary.
    m_criteria.update([tag](QVariantMap &stored) { QVCriteria::sharedControl()->setSupportedAppCriterion(stored, tag); });
    m_appDatabaseWasntFound = true;

    // At launch nobody observes this yet; the shell registers after the load.
    platform::NotificationCenter::defaultCenter().post(platform::kBundleIdentifier, AskForHomeFolder{shared_from_this()});

    if (tag == QVAppsSupport::kPhotosTag)
        QVBRAppsSupport::sharedControl()->registerAppWithIdentifier(QLatin1String(kPhotosAppIdentifier));
}

void QVSourceItem::setDatabaseInfo(const QVariantMap &info)
{
    m_size = qvdict::unsignedValue(info, qvvdb::kTotSize);
    m_dupeSize = qvdict::unsignedValue(info, qvvdb::kDuplicateSizeToShow);
    m_hiddenDupeSize = qvdict::unsignedValue(info, qvvdb::kHiddenDuplicateSize);
    m_itemsCount = qvdict::unsignedValue(info, qvvdb::kItemsCount);
    m_dupesCount = qvdict::unsignedValue(info, qvvdb::kDuplicateCountToShow);
    m_hiddenDupesCount = qvdict::unsignedValue(info, qvvdb::kHiddenDuplicateCount);
    // Must be set before indexFileInfo() is asked, which answers nothing for a stopped index. In
    // that case the file size and date below keep the values they had.
    m_indexWasStopped = qvdict::boolValue(info, qvvdb::kIndexStopped);
    // Written as the fields above, unannounced.
    if (const std::optional<IndexFileInfo> file = indexFileInfo()) {
        m_indexFileSize = file->size;
        m_indexLastUpdatedDate = file->modified;
    }
}

// Takes a reading of the file made beforehand and tests the two flags again now, as they may have
// changed since. Unlike setDatabaseInfo(), it goes through the setters, so observers hear of the
// new size and date.
void QVSourceItem::updateDatabaseInfo(const std::optional<IndexFileInfo> &file)
{
    if (file && !m_indexWasStopped && m_observingStarted) {
        setIndexFileSize(file->size);
        setIndexLastUpdatedDate(file->modified);
    }
}

// Works from the given path alone and touches no field of a record, so the file can be read apart
// from the record's state.
std::optional<QVSourceItem::IndexFileInfo> QVSourceItem::readIndexFileInfo(const QString &databasePath)
{
    if (databasePath.isEmpty())
        return std::nullopt;
    struct stat st = {};
    // A failed stat and anything but a regular file, such as a folder at that path, count as no
    // index, which callers can tell from an index of size 0.
    if (::stat(platform::bytesOfPath(databasePath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The time is converted to seconds since 2001, the scale of indexLastUpdatedDate, where 0
    // means that there was no update yet.
    return IndexFileInfo{quint64(st.st_size), platform::secondsSince2001(st.st_mtim)};
}

std::optional<QVSourceItem::IndexFileInfo> QVSourceItem::indexFileInfo() const
{
    if (m_indexWasStopped || !m_observingStarted)
        return std::nullopt;
    return readIndexFileInfo(databasePath());
}

// ---- Announced setters ----------------------------------------------------------

void QVSourceItem::setFlag(std::atomic<bool> &field, bool value, const char *key)
{
    // The exchange reads the old value and writes the new one in a single step. Two threads
    // setting the flag at once therefore each announce the value they really replaced.
    const bool old = field.exchange(value);
    didChangeValueForKey(QString::fromLatin1(key), old, value);
}

void QVSourceItem::setCount(std::atomic<quint64> &field, quint64 value, const char *key)
{
    const quint64 old = field.exchange(value);
    didChangeValueForKey(QString::fromLatin1(key), old, value);
}

void QVSourceItem::postUpdateProgress()
{
    // One post per setter call; the job keeps the record alive until it ran.
    const std::shared_ptr<QVSourceItem> self = weak_from_this().lock();
    // weak_from_this() is empty when no shared_ptr owns the record, for instance during its
    // destruction. Nothing is posted then, where shared_from_this() would throw.
    if (!self)
        return;
    platform::runOnMain(
        [self] { platform::NotificationCenter::defaultCenter().post(QString(kUpdateProgress), UpdateProgress{self}); });
}

void QVSourceItem::setIsIndexing(bool v)
{
    // The title changes before the flag, so an observer told about isIndexing already reads the
    // matching title.
    setReindexTitle(text(v ? "stop_indexing" : "reindex"));
    setFlag(m_isIndexing, v, "isIndexing");
    postUpdateProgress();
    // Comes after the flag is cleared, because runIdleContinuations() tests the flags itself and
    // would otherwise leave the queue untouched.
    if (!v)
        runIdleContinuations();
}

void QVSourceItem::setIsSearching(bool v)
{
    setFlag(m_isSearching, v, "isSearching");
    postUpdateProgress();
    if (!v)
        runIdleContinuations();
}

// Waiting for a search does not count as busy: whenIdle() looks at indexing and searching only, so
// clearing this flag releases no continuation.
void QVSourceItem::setIsAwaitingSearch(bool v)
{
    setFlag(m_isAwaitingSearch, v, "isAwaitingSearch");
    postUpdateProgress();
}

void QVSourceItem::setIsUpdating(bool v)
{
    setFlag(m_isUpdating, v, "isUpdating");
    postUpdateProgress();
}

void QVSourceItem::setIsUpadingIndex(bool v)
{
    setFlag(m_isUpadingIndex, v, "isUpadingIndex");
    postUpdateProgress();
}

void QVSourceItem::setFolderIsMissing(bool v)
{
    setFlag(m_folderIsMissing, v, "folderIsMissing");
    postUpdateProgress(); // the source list shows it
}

// The flag changes and is announced at once, while the write to the entry goes through
// runOnMain(), with the job holding the record until it has run.
void QVSourceItem::setShowAcceptedDupes(bool v)
{
    setFlag(m_showAcceptedDupes, v, "showAcceptedDupes");
    const std::shared_ptr<QVSourceItem> self = weak_from_this().lock();
    if (!self)
        return;
    // The value of this call, not whatever the flag holds when the job runs.
    platform::runOnMain([self, v] { self->storeEntryValue(kShowAcceptedDupes, v); });
}

void QVSourceItem::setDatabasePathID(quint16 v)
{
    const quint16 old = m_databasePathID.exchange(v);
    didChangeValueForKey(QStringLiteral("databasePathID"), old, v);
}

void QVSourceItem::setIndexLastUpdatedDate(double v)
{
    const double old = m_indexLastUpdatedDate.exchange(v);
    didChangeValueForKey(QStringLiteral("indexLastUpdatedDate"), old, v);
}

// ---- Values -----------------------------------------------------------------------

void QVSourceItem::setReindexTitle(const QString &title)
{
    const QString old = m_reindexTitle.exchange(title);
    didChangeValueForKey(QStringLiteral("reindexTitle"), old, title);
}

void QVSourceItem::setIndexFailure(const QString &why)
{
    const QString old = m_indexFailure.exchange(why);
    didChangeValueForKey(QStringLiteral("indexFailure"), old, why);
}

void QVSourceItem::setLeftOut(const QVLeftOutCounts &counts)
{
    // The vanished items are nothing the user can mend.
    QVLeftOutCounts kept = counts;
    kept.vanished = 0;
    // The announced number is the sum of both counts: 3 shown and 2 from pseudo file systems give
    // 5. A change to 4 and 1 is announced with 5 as both old and new value, though the stored
    // details differ.
    const QVLeftOutCounts old = m_leftOut.exchange(kept);
    didChangeValueForKey(QStringLiteral("leftOutCount"),
                         QVariant::fromValue(quint64(old.shownCount() + old.pseudoFileSystem.count)),
                         QVariant::fromValue(quint64(kept.shownCount() + kept.pseudoFileSystem.count)));
}

// ---- Parked change batches ----------------------------------------------------------

std::optional<QVariantMap> QVSourceItem::waitingItems() const
{
    // The answer is a copy taken under the lock, so a caller can walk it while another thread
    // parks more. No value means that nothing is parked, which is distinct from an empty map.
    std::lock_guard lock(m_recursiveLock);
    return m_waitingItems;
}

void QVSourceItem::setWaitingItems(const std::optional<QVariantMap> &items)
{
    std::lock_guard lock(m_recursiveLock);
    m_waitingItems = items;
}

void QVSourceItem::addWaitingItems(const QVariantMap &batch)
{
    std::lock_guard lock(m_recursiveLock);
    // Even a batch without items turns "none" into an empty map; only setEmptyWaitingItems() or
    // setWaitingItems() brings "none" back.
    if (!m_waitingItems)
        m_waitingItems = QVariantMap();
    for (auto it = batch.cbegin(); it != batch.cend(); ++it) {
        const QVariantList items = it.value().toList();
        if (items.isEmpty())
            continue;
        QVariantList parked = m_waitingItems->value(it.key()).toList();
        // The list overload appends the elements, not one nested list. Parked {a: [1]} and a batch
        // {a: [2, 3], b: []} give {a: [1, 2, 3]}, without a key b. Duplicates stay.
        parked.append(items);
        m_waitingItems->insert(it.key(), parked);
    }
}

void QVSourceItem::setEmptyWaitingItems()
{
    std::lock_guard lock(m_recursiveLock);
    m_waitingItems.reset();
}

// ---- Idle continuation ------------------------------------------------------------

void QVSourceItem::whenIdle(std::function<void()> fn)
{
    if (!fn)
        return;
    {
        // The flags are tested under the same lock the setters take after
        // changing them, so a continuation is either run here or found there.
        std::lock_guard lock(m_idleMutex);
        if (m_isIndexing || m_isSearching) {
            m_idleContinuations.push_back(std::move(fn));
            return;
        }
    }
    // Runs on the caller's thread and after the lock is released, so the function may itself call
    // whenIdle() or clear one of the flags without a deadlock.
    fn();
}

void QVSourceItem::runIdleContinuations()
{
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard lock(m_idleMutex);
        // Indexing and searching end separately. The first to finish finds the other flag still
        // set and leaves the queue for the second.
        if (m_isIndexing || m_isSearching)
            return;
        // Swapping under the lock empties the queue in one step, so two threads cannot run the
        // same continuation twice. One that a continuation queues anew lands in the member, not in
        // the vector being walked.
        ready.swap(m_idleContinuations);
    }
    for (std::function<void()> &fn : ready)
        fn();
}

// ---- Owned objects ----------------------------------------------------------------

QVVelmoraSQLite *QVSourceItem::sqlLite()
{
    // The temporary lock ends with this statement, so the plain pointer is good only while the
    // record holds the store. Code that may outlive that should take sqlLiteHandle() and lock it
    // for as long as it works.
    return sqlLiteHandle().lock().get();
}

std::weak_ptr<QVVelmoraSQLite> QVSourceItem::sqlLiteHandle()
{
    return m_sqlLiteCntrl.loadOrMake([this] { return sourceOwnedObjects().makeSqlLite(*this); });
}

// Looks without making: unlike sqlLite(), it leaves a store that nobody has needed yet unmade and
// answers null. indexerCntrl() and searcherCntrl() relate to indexer() and searcher() in the same
// way.
QVVelmoraSQLite *QVSourceItem::sqlLiteCntrl() const
{
    return m_sqlLiteCntrl.load().get();
}

QVIndexerCntrl *QVSourceItem::indexer()
{
    return m_indexerCntrl.loadOrMake([this] { return sourceOwnedObjects().makeIndexer(*this); }).get();
}

QVIndexerCntrl *QVSourceItem::indexerCntrl() const
{
    return m_indexerCntrl.load().get();
}

QVSearchCntrl *QVSourceItem::searcher()
{
    return m_searcherCntrl.loadOrMake([this] { return sourceOwnedObjects().makeSearcher(*this); }).get();
}

QVSearchCntrl *QVSourceItem::searcherCntrl() const
{
    return m_searcherCntrl.load().get();
}

// ---- Derived values ---------------------------------------------------------------

QString QVSourceItem::path() const
{
    const QUrl location = url();
    if (location.isEmpty())
        return QString();
    return QVFilesUtilities::sharedControl()->pathWithURL(location);
}

QString QVSourceItem::absolutePath() const
{
    return QVFilesUtilities::sharedControl()->setAbsolutePath(path());
}

QUrl QVSourceItem::absoluteURL() const
{
    const QString absolute = absolutePath();
    if (absolute.isEmpty())
        return QUrl();
    // The closing slash marks a folder, so relative URLs resolve inside it and not beside it. The
    // root "/" already ends in one and is not doubled.
    return QUrl::fromLocalFile(absolute.endsWith(QLatin1Char('/')) ? absolute : absolute + QLatin1Char('/'));
}

QImage QVSourceItem::icon() const
{
    QVFilesUtilities *files = QVFilesUtilities::sharedControl();
    // Drawn at 64 points in the list: 128 pixels stay sharp at a scale of 2.
    const QImage image = files->iconForItemPath(path(), QSize(128, 128));
    return image.isNull() ? files->placeholderImageWithSize(kPlaceholderIconSize) : image;
}

qint64 QVSourceItem::pathElementsCount() const
{
    const QString absolute = absolutePath();
    // The empty piece before the leading slash counts too: "/a/b" splits into "", "a" and "b" and
    // gives 3.
    return absolute.isEmpty() ? 0 : absolute.split(QLatin1Char('/')).size();
}

QString QVSourceItem::name() const
{
    const QUrl location = url();
    if (location.isEmpty())
        return QString();
    return deletingPathExtension(QVFilesUtilities::sharedControl()->itemDisplayNameWithURL(location));
}

qint64 QVSourceItem::appTag() const
{
    if (!m_isAppSupport)
        return QVAppsSupport::kNoAppTag;
    return QVAppsSupport::sharedControl()->appTagWithPath(path());
}

QString QVSourceItem::appIdentifier() const
{
    if (!m_isAppSupport)
        return QStringLiteral("");
    return QVAppsSupport::sharedControl()->appIdentifierWithPath(path());
}

qint64 QVSourceItem::appKind() const
{
    if (!m_isAppSupport)
        return -1;
    return QVAppsSupport::sharedControl()->appKindWithIdentifier(appIdentifier());
}

QList<QUrl> QVSourceItem::urlsToIndex() const
{
    const QString source = path();
    const qint64 tag = appTag();
    // A library whose tag is not recognised falls through and is indexed like an ordinary folder,
    // by its own URL.
    if (m_isAppSupport && !source.isEmpty() && tag != QVAppsSupport::kNoAppTag)
        return QVAppsSupport::sharedControl()->foldersToIndexWithPath(source, tag);
    return {url()};
}

QString QVSourceItem::appPathToWatch() const
{
    const QString source = path();
    const qint64 tag = appTag();
    // No separate test for ordinary folders is needed, as appTag() answers kNoAppTag for them.
    if (tag == QVAppsSupport::kNoAppTag)
        return source;
    return QVAppsSupport::sharedControl()->pathToWatch(source, tag);
}

QString QVSourceItem::pathForDatabase() const
{
    // A library is filed under the folder that is watched for it, which can differ from its own
    // path. The hash in databaseName() still comes from the record's absolute path.
    const QString placed = m_isAppSupport ? appPathToWatch() : path();
    return QVFilesUtilities::sharedControl()->removeFirstPathComponent(placed);
}

QString QVSourceItem::databaseName() const
{
    return databaseName(kMaxDatabaseComponentBytes);
}

QString QVSourceItem::databaseName(qsizetype maxNameBytes) const
{
    const QString absolute = absolutePath();
    if (absolute.isEmpty())
        return QString();
    QString last = pathForDatabase().section(QLatin1Char('/'), -1);
    if (last.isEmpty())
        last = DefaultVolumeName(); // the root folder as a source
    // Hashes the full path, not the cut name, so the limit passed in changes the readable part
    // alone and the digits stay the same for a source.
    const QByteArray hash = QCryptographicHash::hash(platform::bytesOfPath(absolute), QCryptographicHash::Sha256).toHex();
    // With the limit of 200 the name has at most 200 + 1 + 12 = 213 bytes. Adding ".vdb", a time
    // stamp of 17 and "-journal" makes 242, still below 255.
    return truncatedToUtf8Bytes(last, maxNameBytes) + QLatin1Char('-')
           + QString::fromLatin1(hash.left(kDatabaseHashChars));
}

QString QVSourceItem::unboundedDatabaseFilePath() const
{
    const QString file = databaseName();
    if (file.isEmpty())
        return QString();
    const QString placed = pathForDatabase();
    // "/Users/me/Photos" gives "/Users/me", and "/Photos" gives an empty parent. Without any slash
    // lastIndexOf() answers -1, which left() would take as the whole string, hence the lower bound
    // of 0.
    const QString parent = placed.left(qMax<qsizetype>(0, placed.lastIndexOf(QLatin1Char('/'))));
    return platform::databasesFolder() + parent + QLatin1Char('/') + file + QStringLiteral(".vdb");
}

QString QVSourceItem::databaseFilePath() const
{
    const QString path = unboundedDatabaseFilePath();
    if (platform::bytesOfPath(path).size() <= kMaxDatabasePathBytes)
        return path; // also the empty path of a source without one
    const QString placed = pathForDatabase();
    const QString parent = placed.left(qMax<qsizetype>(0, placed.lastIndexOf(QLatin1Char('/'))));
    const QString folder = platform::databasesFolder();
    const QString extension = QStringLiteral(".vdb");
    // Too long to be opened: the parent's first whole folders that fit, then
    // a hash of the whole parent, so that two long sources never share a file.
    const QString shortFile = databaseName(kShortDatabaseComponentBytes);
    // The digits form a folder level of their own, between the kept folders and the file.
    const QString hashed =
        QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(platform::bytesOfPath(parent), QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(kParentHashChars));
    // What remains for the parent. With a databases folder of 60 bytes, the hash level takes 17,
    // the slash 1, the file name up to 64 + 1 + 12 = 77 and the extension 4, together 159, so 480
    // - 159 = 321 bytes are left.
    const qsizetype room =
        kMaxDatabasePathBytes - platform::bytesOfPath(folder + hashed + QLatin1Char('/') + shortFile + extension).size();
    // A negative room is raised to 0; the parent is then dropped whole and only its hash stands
    // for it.
    QString kept = truncatedToUtf8Bytes(parent, qMax<qsizetype>(0, room));
    // A cut inside a folder name goes back to the slash before it. For "/alpha/beta" a room of 9
    // yields "/alpha/be", which shrinks to "/alpha"; a room of 6 yields "/alpha" followed by a
    // slash and stays. The size test comes first so that at() is not asked past the end.
    if (kept.size() < parent.size() && parent.at(kept.size()) != QLatin1Char('/'))
        kept.truncate(qMax<qsizetype>(0, kept.lastIndexOf(QLatin1Char('/'))));
    return folder + kept + hashed + QLatin1Char('/') + shortFile + extension;
}

// ---- Texts for the information pane ---------------------------------------------

QString QVSourceItem::itemsCountStr() const
{
    // A double holds whole numbers exactly up to 2^53, so counts below that lose nothing in the
    // conversion.
    return QVNumberUtilities::sharedControl()->numberToFormatString(double(itemsCount()));
}

QString QVSourceItem::dupesCountStr() const
{
    return QVNumberUtilities::sharedControl()->numberToFormatString(double(dupesCount()));
}

QString QVSourceItem::hiddenDupesCountStr() const
{
    return QVNumberUtilities::sharedControl()->numberToFormatString(double(hiddenDupesCount()));
}

QString QVSourceItem::itemsSizeStr() const
{
    return QVNumberUtilities::sharedControl()->sizeToFormatString(size(), kInfoSizeScale, true);
}

QString QVSourceItem::dupesSizeStr() const
{
    return QVNumberUtilities::sharedControl()->sizeToFormatString(dupeSize(), kInfoSizeScale, true);
}

QString QVSourceItem::hiddeDupesSizeStr() const
{
    return QVNumberUtilities::sharedControl()->sizeToFormatString(hiddenDupeSize(), kInfoSizeScale, true);
}

QString QVSourceItem::indexFileSizeStr() const
{
    return QVNumberUtilities::sharedControl()->sizeToFormatString(indexFileSize(), kInfoSizeScale, true);
}

// The first match wins: a failure, a stop, a known date, then the work under way. An index that
// has a date therefore shows it even while it is being rebuilt, and "indexing" appears only before
// the first date.
QString QVSourceItem::indexFileDateStr() const
{
    // Never updated: the index status says why it could not be made.
    if (!indexFailure().isEmpty())
        return QString();
    if (indexWasStopped())
        return text("stopped_by_user");
    const double date = indexLastUpdatedDate();
    if (date != 0)
        return QVDateUtilities::sharedControl()->stringWithSeconds(date, QVDateUtilities::StyleLong, true, true);
    if (isIndexing())
        return text("indexing");
    if (isUpadingIndex())
        return text("updating_index");
    return text("not_indexed_yet");
}

// ---- Criteria and exclusions ----------------------------------------------------

void QVSourceItem::storeEntryValue(const QString &key, const QVariant &value) const
{
    // An entry removed meanwhile is simply not found: the edit stays in the record.
    if (const std::shared_ptr<QVSourceEntries> controller = sourcesCntrl())
        controller->updatePreferencesForItemWithURL(url(), key, value);
}

void QVSourceItem::addCriterion(const QString &criterionKey, const QString &structKey, const QVariantMap &criterionStruct)
{
    // Flag and sub-dictionary change in one update call, so the criterion is not stored as
    // switched on without its details.
    const QVariantMap criteria = m_criteria.update([&](QVariantMap &stored) {
        stored.insert(criterionKey, true);
        stored.insert(structKey, criterionStruct);
        // Returns the dictionary as this edit left it, so the entry is written from that result
        // without a second read of m_criteria.
        return stored;
    });
    storeEntryValue(kCriteria, criteria);
    setNeedsSearch(true);
}

void QVSourceItem::removeCriterion(const QString &criterionKey, const QString &structKey)
{
    const QVariantMap criteria = m_criteria.update([&](QVariantMap &stored) {
        stored.insert(criterionKey, false);
        // An empty structKey switches the criterion off but leaves its sub-dictionary in place.
        if (!structKey.isEmpty())
            stored.remove(structKey);
        return stored;
    });
    storeEntryValue(kCriteria, criteria);
    setNeedsSearch(true);
}

void QVSourceItem::saveSkipSizeCriterionWithState(bool state, quint64 skipSize, qint64 skipScale)
{
    bool changed = false;
    const QVariantMap criteria = m_criteria.update([&](QVariantMap &stored) {
        // The result leaves the lambda through the captured variable, since the return value is
        // already used for the dictionary.
        changed = QVCriteria::sharedControl()->saveSkipSizeCriterion(stored, state, skipSize, skipScale);
        return stored;
    });
    if (changed)
        storeEntryValue(kCriteria, criteria);
    // Asked for even when nothing changed; only the write to the entry depends on the result.
    setNeedsSearch(true);
}

QVariantList QVSourceItem::excludedByUsers() const
{
    // The record keeps no copy of this list and asks the registry each time. A missing registry
    // and a URL without an entry both give an empty list.
    if (const std::shared_ptr<QVSourceEntries> controller = sourcesCntrl()) {
        if (const std::optional<QVariantList> stored = controller->excludedByUsers(url()))
            return *stored;
    }
    return QVariantList();
}

void QVSourceItem::saveExcludedByUser(const QVariantList &paths)
{
    // Goes straight to the entry, from which excludedByUsers() reads it back; no field of the
    // record changes.
    storeEntryValue(kExcludedByUser, paths);
    setNeedsSearch(true);
}

void QVSourceItem::saveExcludedByItems()
{
    // Here the record already holds the list, and this call copies it to the entry. Call it after
    // changing excludedByLocation.
    storeEntryValue(kExcludedByLocation, variantList(excludedByLocation()));
    setNeedsSearch(true);
}

bool QVSourceItem::extensionIsValid() const
{
    const QStringList lines = rawExtensionsToExclude();
    // Only the first token of the first line decides: "jpg,png" passes, while ",png" or an empty
    // first line makes excludedExtensions() answer an empty list, whatever the later lines hold.
    return !lines.isEmpty() && !lines.first().section(QLatin1Char(','), 0, 0).isEmpty();
}

QStringList QVSourceItem::excludedExtensions() const
{
    if (!extensionIsValid())
        return QStringList();
    QStringList tokens;
    for (const QString &line : rawExtensionsToExclude())
        tokens.append(line.split(QLatin1Char(',')));
    return tokens;
}

void QVSourceItem::saveExtensionCriterion(bool on)
{
    // Collected before the update, so the lambda only edits the dictionary and does not read
    // another field of the record.
    const QStringList extensions = excludedExtensions();
    bool changed = false;
    const QVariantMap criteria = m_criteria.update([&](QVariantMap &stored) {
        changed = QVCriteria::sharedControl()->saveExtensionCriterion(stored, on, extensions);
        return stored;
    });
    if (changed)
        storeEntryValue(kCriteria, criteria);
    setNeedsSearch(true);
}

void QVSourceItem::saveRawExtensions(bool on)
{
    // The lines are stored as typed, even when they yield no valid extension, so the text survives
    // apart from the criterion. The call below then builds the criterion from the same lines and
    // asks for the search.
    storeEntryValue(kRawExcludedExtensions, variantList(rawExtensionsToExclude()));
    saveExtensionCriterion(on);
}
