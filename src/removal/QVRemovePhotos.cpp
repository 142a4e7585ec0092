// The Photos keyword marking and the reports of a removal session.
#include "removal/QVRemove.h"

#include "library/QVErrorDelegate.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/apps/ScriptBridge.h"
#include "library/libraries/QVPhotosItem.h"
#include "platform/Error.h"
#include "platform/settings/StringTables.h"
#include "removal/QVRemoveErrorCodes.h"
#include "removal/QVRemoveKeys.h"
#include "removal/QVUndoRecords.h"
#include "results/QVFoundImage.h"
#include "sources/model/QVSourceItem.h"

#include <QtDebug>

#include <algorithm>

namespace codes = QVRemoveErrorCodes;

namespace {

// The Photos media identifier of the library item the results attached.
QString attachedPhotosIdentifier(const QVFoundItem &item)
{
    // The cast gives null for an item that is no QVFoundImage; that case and an image without a
    // library item both end in an empty identifier, which the callers take as "not in Photos".
    const auto *image = dynamic_cast<const QVFoundImage *>(&item);
    const std::shared_ptr<QVPhotosItem> appItem = image ? image->appItem() : nullptr;
    return appItem ? appItem->itemID() : QString();
}

} // namespace

// Both the marking and its undo record take the keyword from here, so the two agree for the same
// trashIt.
QString QVRemove::keywordWithFlag(bool trashIt) const
{
    return platform::localizedString(QString::fromLatin1(trashIt ? kDeletePhotosKeywordKey : kMovePhotosKeywordKey));
}

// Joins the identifiers with newlines, the form markPhotosItems later splits again. Items "A",
// none, "B" give "A\nB" and raise managedCount by 2, so the count can end below totToManage. A
// stop leaves the loop early with a partial text, so the caller has to ask wasStopped() before
// using it.
QString QVRemove::idsFromArray(const std::vector<QVFoundItemPtr> &items, const QString &)
{
    QString text;
    for (const QVFoundItemPtr &item : items) {
        const QString identifier = m_photosIdentifier ? m_photosIdentifier(*item) : attachedPhotosIdentifier(*item);
        if (!identifier.isEmpty()) {
            ++progress()->managedCount;
            text += identifier + QLatin1Char('\n');
        }
        if (wasStopped())
            break;
    }
    // Drops the newline after the last identifier; without it the later split would yield an extra
    // empty entry.
    if (!text.isEmpty())
        text.chop(1);
    return text;
}

void QVRemove::updateInfoForPhotos()
{
    const QString format = platform::localizedString(QString::fromLatin1(kSendingSppleEventKey));
    const QString name = QVFilesUtilities::sharedControl()->appNameWithIdentifier(QString::fromLatin1(kPhotosIdentifier));
    m_heldSheet->setProgressInfo(platform::fillPlaceholders(format, {name}));
}

// Marks the items in Photos with the keyword and records what was marked. On true, items has
// shrunk to the marked ones, which were also appended to m_removedArray. On false, after a stop,
// without a usable bridge or when the marking fails, items, m_removedArray and the undo records
// are as before, though the progress counts may have moved.
bool QVRemove::markPhotosItems(std::vector<QVFoundItemPtr> &items, bool trashIt)
{
    const QString keyword = keywordWithFlag(trashIt);
    if (wasStopped())
        return false;
    progress()->totToManage = items.size();
    // The request holds the source weakly; if it is gone, the library path is empty and the work
    // goes on.
    const auto source = m_heldSheet->request().sourceItem.lock();
    const QString libraryPath = source ? source->path() : QString();
    const QString identifiers = idsFromArray(items, libraryPath);
    // The stop may have cut the identifier list short, so it is checked again before Photos is
    // touched.
    if (wasStopped())
        return false;
    const std::shared_ptr<ScriptBridge> bridge = currentScriptBridge();
    // Where Photos cannot be scripted there is nothing to restart or wait for.
    if (!bridge || !bridge->isAvailable())
        return false;
    updateInfoForPhotos();
    bridge->removeObservers();
    const QString appName =
        QVFilesUtilities::sharedControl()->appNameWithIdentifier(QString::fromLatin1(kPhotosIdentifier));
    bridge->manageAppWithDict({{QString::fromLatin1(kManageAppPathKey), libraryPath},
                               {QString::fromLatin1(kManageAppNameKey), appName},
                               {QString::fromLatin1(kManageAppIdentifierKey), QString::fromLatin1(kPhotosIdentifier)},
                               {QString::fromLatin1(kManageAppCloseFirstKey), true},
                               {QString::fromLatin1(kManageAppCloseAgainKey), false},
                               {QString::fromLatin1(kManageAppOpenItKey), true}});
    // The pause lies between the restart request and the marking; without a sleeper the marking
    // follows at once.
    if (m_sleeper)
        m_sleeper(std::chrono::seconds(2));
    // Filled by the bridge and used twice below, to thin out the items and the undo identifiers
    // alike.
    QStringList notMarked;
    if (!bridge->markPhotosItems(identifiers, keyword, &notMarked))
        return false;
    // Runs backwards because erase shifts the later items down: erasing index 1 of three moves the
    // item at 2, already handled, to 1. The index is signed so that an empty vector starts at -1
    // and skips the loop.
    for (auto index = qsizetype(items.size()) - 1; index >= 0; --index) {
        const QString identifier =
            m_photosIdentifier ? m_photosIdentifier(*items[index]) : attachedPhotosIdentifier(*items[index]);
        // An item without a media item was never sent to Photos, so it is not marked either.
        if (identifier.isEmpty() || notMarked.contains(identifier)) {
            items.erase(items.begin() + index);
            continue;
        }
        progress()->removedSize += items[index]->size();
    }
    // Splitting an empty string gives a list with one empty entry, which would get past the
    // isEmpty() test in implementUndoForPhotos and record an undo for nothing.
    QStringList marked = identifiers.isEmpty() ? QStringList() : identifiers.split(QLatin1Char('\n'));
    marked.removeIf([&](const QString &identifier) { return notMarked.contains(identifier); });
    implementUndoForPhotos(marked, libraryPath, trashIt);
    // Held until the return, and taken only now so that the slow exchange with Photos runs without
    // the mutex.
    QMutexLocker lock(&m_removedMutex);
    m_removedArray.insert(m_removedArray.end(), items.begin(), items.end());
    return true;
}

// Adds no record when nothing was marked or there is no undo controller.
void QVRemove::implementUndoForPhotos(const QStringList &identifiers, const QString &libraryPath, bool trashIt)
{
    if (identifiers.isEmpty() || !m_undoCntrl)
        return;
    m_undoCntrl->addPhotosUndo({{QString::fromLatin1(kPhotosUndoKeywordKey), keywordWithFlag(trashIt)},
                                {QString::fromLatin1(kPhotosUndoIDsKey), identifiers},
                                {QString::fromLatin1(kPhotosUndoSoutcePathKey), libraryPath}});
}

// Pairs each counter with its singular and plural text key. The order here is the order in which
// showErrors reports, and a counter without a row is not reported by it.
std::vector<QVRemove::SummaryLine> QVRemove::summaryLines() const
{
    return {
        {m_lockedCount, "locked_sing", "locked_plur"},
        {m_notFoundCount, "not_found_sing", "not_found_plur"},
        {m_notTrashedSecurityCount, "last_member_sing", "last_member_plur"},
        {m_noPermissionsCount, "permission_not_allowed_sing", "permission_not_allowed_plur"},
        {m_itemBusyCount, "busy_sing", "busy_plur"},
        {m_diskLockedCount, "disk_locked_sing", "disk_locked_plur"},
        {m_alreadyExistCount, "same_name_sing", "same_name_plur"},
        {m_badFileNameCount, "bad_file_name_sing", "bad_file_name_plur"},
        {m_aliasNotInSameVolumeCount, "hard_link_not_same_volume_sing", "hard_link_not_same_volume_plur"},
        {m_changedSinceSearchCount, "changed_since_search_sing", "changed_since_search_plur"},
        {m_notCheckedCount, "not_checked_sing", "not_checked_plur"},
        {m_hardLinkNotMadeCount, "hard_link_not_made_sing", "hard_link_not_made_plur"},
        {m_noKeptCopyCount, "hard_link_no_kept_copy_sing", "hard_link_no_kept_copy_plur"},
        {m_otherNameCount, "other_name_sing", "other_name_plur"},
    };
}

// Reports each non-zero counter separately. With m_lockedCount at 1 it shows "locked_sing" without
// arguments; at 3 it shows "locked_plur" with the formatted number.
void QVRemove::showErrors()
{
    for (const SummaryLine &line : summaryLines()) {
        if (line.count == 0)
            continue;
        if (line.count == 1) {
            QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(line.singularKey), QString(), {});
            continue;
        }
        const QString number = QVNumberUtilities::sharedControl()->numberToFormatString(double(line.count));
        QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(line.pluralKey), QString(), {number});
    }
}

// The order of the tests decides the text: the two fixed messages win even over a stored
// m_lastErrorText, then comes that text, then the system's text for the errno. With no stored
// text, kCrossDevice gives the system text of 18, and kRecordNotMade, which has no errno, gives
// "error -108".
QString QVRemove::descriptionOfCode(qint64 code) const
{
    const QString errors = QString::fromLatin1(kErrorsTable);
    if (code == codes::kTrashFolderNotFound)
        return platform::localizedString(QString::fromLatin1(kTrashFolderNotFoundKey), errors);
    if (codes::isNotFound(code))
        return platform::localizedString(QString::fromLatin1(kNotFoundSingKey), errors);
    // The failing operation's own text names the file as well as the cause.
    if (!m_lastErrorText.isEmpty())
        return m_lastErrorText;
    if (const int errnum = codes::errnoOfCode(code))
        return platform::systemErrorText(errnum);
    return QStringLiteral("error %1").arg(code);
}

void QVRemove::manageError(qint64 code, bool showError)
{
    const QString description = descriptionOfCode(code);
    if (showError)
        showStopExecutionError(description);
    // Logged whether or not an alert was shown. The text goes through "%s" because it may hold a
    // file name, whose percent signs must not be read as format directives.
    qWarning("%s", qPrintable(description));
}

void QVRemove::showStopExecutionError(const QString &description)
{
    QVErrorDelegate::sharedControl()->showError(QString::fromLatin1(kExecutionStoppedKey), QString(), {description});
}
