// The move pass and the transfer run that both passes use.
#include "removal/QVRemove.h"

#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "platform/files/FileOps.h"
#include "platform/files/FileTime.h"
#include "platform/files/Trash.h"
#include "platform/settings/StringTables.h"
#include "removal/QVRemoveErrorCodes.h"
#include "removal/QVRemoveKeys.h"
#include "removal/QVUndoRecords.h"
#include "sources/indexer/QVIndexerCntrl.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVSourceItem.h"
#include "sources/search/QVSearchKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace codes = QVRemoveErrorCodes;

namespace {

QVFilesUtilities &files()
{
    return *QVFilesUtilities::sharedControl();
}

// Whether the file at st is no longer what the index said at the search: its
// size or its modification date differs (a value the index lacks is not compared).
bool changedSinceTheSearch(const QVFoundItem &item, const struct stat &st)
{
    if (item.size() != 0 && quint64(st.st_size) != item.size())
        return true;
    const double indexed = item.indexedDateModified();
    return indexed != 0 && platform::secondsSince2001(st.st_mtim) != indexed;
}

// Whether the file at path holds the same bytes as the one at keptPath.
bool sameContent(const QString &keptPath, const QString &path)
{
    return QVKeptCopyCheck::compare(path, {keptPath}, {}).verdict == QVKeptCopyCheck::Verdict::Same;
}

bool isLinkRefusal(int errnum)
{
    return errnum == EPERM || errnum == EMLINK || errnum == ENOTSUP || errnum == EOPNOTSUPP || errnum == EXDEV;
}

QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString QVRemove::copiedBeforeStopText(quint64 copied)
{
    const char *key =
        copied == 0 ? kCopiedBeforeStopNoneKey : (copied == 1 ? kCopiedBeforeStopSingKey : kCopiedBeforeStopPlurKey);
    return platform::fillPlaceholders(
        platform::localizedString(QString::fromLatin1(key), QString::fromLatin1(kErrorsTable)),
        {QVNumberUtilities::sharedControl()->numberToFormatString(double(copied))});
}

bool QVRemove::isOtherNameOfKept(const QString &path, const QStringList &keptPaths)
{
    if (!QVKeptCopyCheck::isNamedByKept(path, keptPaths))
        return false;
    ++m_otherNameCount;
    return true;
}

// ---- Move pass ---------------------------------------------------------------

void QVRemove::moveItemsPreliminary(const std::vector<QVFoundItemPtr> &items, const QUrl &destination)
{
    if (items.empty())
        return;
    QVRemoveProgress &state = *progress();
    const QVRemovalRequest &request = m_heldSheet->request();
    QVariant destinationVolume;
    if (!request.isOnlyPhotos) {
        destinationVolume = files().volumeIDWithItemURL(destination);
        if (!destinationVolume.isValid()) {
            state.succeded = false;
            return;
        }
    }
    resetCounters();
    state.totToCheck = items.size();
    std::vector<QVFoundItemPtr> sameVolume;
    std::vector<QVFoundItemPtr> otherVolume;
    std::vector<QVFoundItemPtr> photosList;
    for (const QVFoundItemPtr &item : items) {
        ++state.checkedCount;
        if (wasStopped())
            break;
        if (!item->aliasAlreadyCreated()) {
            item->setAliasAlreadyCreated(true);
            item->createAlias();
        }
        const QUrl url = item->url();
        const QVariant volume = url.isEmpty() ? QVariant() : files().volumeIDWithItemURL(url);
        if (!volume.isValid()) {
            ++m_notFoundCount;
            continue;
        }
        if (item->isPhotosItem()) {
            photosList.push_back(item);
            continue;
        }
        // A file inside a Photos library without its media item is never moved.
        if (request.isOnlyPhotos) {
            ++m_notFoundCount;
            continue;
        }
        item->setStorePath();
        (volume == destinationVolume ? sameVolume : otherVolume).push_back(item);
    }
    state.checkedCount = 0;

    bool ran = false;
    if (!sameVolume.empty() && !wasStopped()) {
        proceedToMoveItems(sameVolume, false, destination);
        ran = true;
    }
    if (!otherVolume.empty() && !wasStopped()) {
        proceedToMoveItems(otherVolume, true, destination);
        ran = true;
    }
    if (ran && !sameVolume.empty()) {
        const std::vector<QVFoundItemPtr> processed = findProcessedItems(items);
        QMutexLocker lock(&m_removedMutex);
        m_removedArray = processed;
    }
    if (!photosList.empty() && !wasStopped()) {
        markPhotosItems(photosList, false);
        if (m_undoCntrl)
            m_undoCntrl->implementUndoWithAction(false);
        return;
    }
    if (ran && !removedArray().empty() && m_undoCntrl)
        m_undoCntrl->implementUndoWithAction(false);
}

qint64 QVRemove::proceedToMoveItems(const std::vector<QVFoundItemPtr> &items, bool moveFlag, const QUrl &destination)
{
    if (wasStopped())
        return codes::kNoError;
    m_heldSheet->setStopButtonEnabled(true);
    m_heldSheet->setProgressIndeterminate(false, false);
    progress()->totToManage = items.size();
    setProgressInfo(QString::fromLatin1(moveFlag ? kCopyingKey : kMovingFolderKey));
    return moveItems(items, moveFlag ? kJobCopy : kJobMove, destination);
}

// ---- Transfer run --------------------------------------------------------------

QVRemove::GroupCopies QVRemove::copiesOfGroups(const std::vector<QVFoundItemPtr> &items) const
{
    GroupCopies copies;
    for (const QVFoundItemPtr &item : items)
        copies.try_emplace(item->groupID());
    // In order of preference: the kept copies, the result's, the session's.
    auto add = [&](const std::vector<QVFoundItemPtr> &others) {
        for (const QVFoundItemPtr &other : others) {
            const auto group = copies.find(other->groupID());
            if (group != copies.end())
                group->second.push_back(other);
        }
    };
    add(m_heldSheet->request().mastersAlias);
    add(m_resultItems);
    add(m_sessionItems);
    return copies;
}

QStringList QVRemove::keptCopiesOf(const QVFoundItemPtr &item, const GroupCopies &copies) const
{
    QStringList kept;
    const auto group = copies.find(item->groupID());
    if (group == copies.end())
        return kept;
    std::unordered_set<QString> seen;
    for (const QVFoundItemPtr &other : group->second) {
        if (other.get() == item.get() || other->isRemoved() || m_leaving.count(other.get()))
            continue;
        const QString path = other->urlField().toLocalFile();
        if (!path.isEmpty() && seen.insert(path).second)
            kept.append(path);
    }
    return kept;
}

QVRemove::Proof QVRemove::proveCopy(QVKeptCopyCheck *check, std::size_t index, const QVFoundItemPtr &item,
                                    const QString &path, const QStringList &keptPaths, qint16 job)
{
    if (!check)
        return Proof::Proved;
    if (!check->hasKeptCopies(index)) {
        // Nothing stays to compare it with. A group whose last copy the user
        // let go, or a file the move pass takes as it takes any, needs no
        // proof; a trashed copy whose twin went since the checks does.
        if (job == kJobTrash && !m_groupsLetGo.count(item->groupID())) {
            ++m_notTrashedSecurityCount;
            return Proof::NotProved;
        }
        return Proof::Proved;
    }
    const QVKeptCopyCheck::Result result = check->take(index, path);
    using Verdict = QVKeptCopyCheck::Verdict;
    switch (result.verdict) {
    case Verdict::Same:
        return Proof::Proved;
    case Verdict::Stopped:
        return Proof::Stopped;
    case Verdict::SameFile:
        ++m_otherNameCount;
        return Proof::NotProved;
    case Verdict::ItemUnreadable:
        ++m_notCheckedCount;
        return Proof::NotProved;
    case Verdict::Differs:
        m_changedContent.append(path);
        m_changedContent.append(result.comparedKept);
        break;
    case Verdict::KeptUnreadable: {
        // A kept copy gone since the search leaves the last copy of the
        // group, whichever pass finds it; one still there but unreadable
        // leaves the copy unchecked.
        const bool anyThere = std::any_of(keptPaths.begin(), keptPaths.end(), [](const QString &kept) {
            struct stat st = {};
            return lstatOf(kept, &st) && S_ISREG(st.st_mode);
        });
        ++(anyThere ? m_notCheckedCount : m_notTrashedSecurityCount);
        return Proof::NotProved;
    }
    }
    ++m_changedSinceSearchCount;
    return Proof::NotProved;
}

void QVRemove::learnChangedContent()
{
    if (m_changedContent.isEmpty())
        return;
    m_changedContent.removeDuplicates();
    const QStringList paths = std::exchange(m_changedContent, {});
    if (m_changedContentReceiver) {
        m_changedContentReceiver(paths);
        return;
    }
    const auto source = sessionSourceItem();
    QVIndexerCntrl *indexer = source ? source->indexer() : nullptr;
    if (!indexer)
        return;
    QVariantList entries;
    for (const QString &path : paths)
        entries.append(
            QVariantMap{{searchkeys::kPath, path}, {searchkeys::kIsDir, false}, {indexerkeys::kContentChanged, true}});
    indexer->updateModified(entries, source, true);
}

qint64 QVRemove::moveItems(const std::vector<QVFoundItemPtr> &items, qint16 job, const QUrl &destination)
{
    m_diskLockedCount = 0;
    m_managedItems.clear();
    const QVRemoveChoices choices = m_heldSheet->choices();
    const auto source = m_heldSheet->request().sourceItem.lock();
    // What leaves its place must be proved a copy of what stays: compared
    // ahead of the transfer, each verdict taken just before its file moves.
    std::unique_ptr<QVKeptCopyCheck> check;
    // The copies that stay, for each item: whatever the criteria, a copy that
    // is one of them under another name never leaves.
    std::vector<QStringList> keptPaths(items.size());
    if (job != kJobCopy) {
        for (const QVFoundItemPtr &item : items)
            m_leaving.insert(item.get());
        const GroupCopies copies = copiesOfGroups(items);
        // Every item leaves, so a group's kept copies are the same for each
        // of its items: listed once, not once per item of a large group.
        std::unordered_map<qint64, QStringList> keptOfGroup;
        for (std::size_t index = 0; index < items.size(); ++index) {
            const auto [kept, made] = keptOfGroup.try_emplace(items[index]->groupID());
            if (made)
                kept->second = keptCopiesOf(items[index], copies);
            keptPaths[index] = kept->second;
        }
        if (m_contentCompared) {
            std::vector<QVKeptCopyCheck::Task> tasks;
            tasks.reserve(items.size());
            for (std::size_t index = 0; index < items.size(); ++index)
                tasks.push_back({items[index]->urlField().toLocalFile(), keptPaths[index]});
            check = std::make_unique<QVKeptCopyCheck>(std::move(tasks), [this] { return wasStopped(); });
        }
    }
    bool firstRecord = true;
    quint64 copied = 0;
    qint64 result = codes::kNoError;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const QVFoundItemPtr &item = items[index];
        result = codes::kNoError;
        m_lastErrorText.clear();
        // The old place, taken before the file leaves it: afterwards the item no longer finds it.
        const QUrl url = item->url();
        if (wasStopped())
            break;
        if (url.isEmpty()) {
            ++progress()->managedCount;
            continue;
        }
        const QString oldPath = url.toLocalFile();
        // A copy copies; it leaves nothing to link at the old place.
        const bool linkWanted = choices.isCreateAlias && !item->isiTunesItem() && job != kJobCopy;

        if (m_deleteForGood.count(item.get())) {
            const Proof proof = proveCopy(check.get(), index, item, oldPath, keptPaths[index], job);
            if (proof == Proof::Stopped)
                break;
            // A failed deletion leaves the file in place and the run goes on.
            if (proof == Proof::Proved && !isOtherNameOfKept(oldPath, keptPaths[index])
                && deletePermanently(item, oldPath, linkWanted) == codes::kNoError)
                m_finalized.insert(item.get());
            ++progress()->managedCount;
            continue;
        }

        // A file that is not what the index says any more is left alone.
        struct stat st = {};
        if (lstatOf(oldPath, &st) && S_ISREG(st.st_mode) && changedSinceTheSearch(*item, st)) {
            ++m_changedSinceSearchCount;
            ++progress()->managedCount;
            continue;
        }
        if (linkWanted && m_noHardLinkDevices.count(st.st_dev) && job == kJobMove) {
            ++m_hardLinkNotMadeCount;
            ++progress()->managedCount;
            continue;
        }
        const Proof proof = proveCopy(check.get(), index, item, oldPath, keptPaths[index], job);
        if (proof == Proof::Stopped)
            break;
        // Checked last, just before the move: another name of a kept copy
        // frees nothing, and through a bind mount it would take the kept copy along.
        if (proof == Proof::NotProved || isOtherNameOfKept(oldPath, keptPaths[index])) {
            ++progress()->managedCount;
            continue;
        }

        QVariantMap trashRecord;
        QVUndoMovedItemPtr moveRecord;
        if (job == kJobTrash) {
            if (item->isiTunesItem())
                trashRecord.insert(QString::fromLatin1(kUndoIsiTunesItemKey), true);
            if (firstRecord && m_undoCntrl && source)
                m_undoCntrl->addRootPathWithURL(source->url());
            firstRecord = false;
            trashRecord.insert(QString::fromLatin1(kUndoOldPositionKey), files().setAbsolutePath(oldPath));
            trashRecord.insert(QString::fromLatin1(kUndoAliasWasCreatedKey), choices.isCreateAlias);
        } else {
            moveRecord = QVUndoMovedItem::undoItem();
            moveRecord->setOldPosition(url);
            moveRecord->setAliasWasCreated(choices.isCreateAlias);
        }

        // The record leads the Trash: an item whose line cannot be kept stays, and so do the rest.
        QString notKept;
        if (job == kJobTrash && m_undoCntrl && !m_undoCntrl->willTrashItem(trashRecord, oldPath, &notKept)) {
            m_lastErrorText = platform::fillPlaceholders(
                platform::localizedString(QString::fromLatin1(kRecordNotKeptKey), QString::fromLatin1(kErrorsTable)),
                {notKept});
            manageError(codes::kRecordNotMade, true);
            ++progress()->managedCount;
            break;
        }

        QString newPath;
        result = transferItem(item, url, destination, job, &trashRecord, moveRecord.get(), &newPath);
        bool finalizeIt = false;
        if (result == codes::kNoError) {
            m_managedItems[item.get()] = files().setAbsolutePath(newPath);
            finalizeIt = true;
            if (linkWanted) {
                bool made = false;
                const qint64 linkCode = createHardLinkWithGroupID(item->groupID(), oldPath, newPath, &made);
                if (!made && job == kJobMove) {
                    // Without its link the file goes back; should that fail, it
                    // stays at the destination, recorded, and counts as moved.
                    finalizeIt = !undoMovedItem(*moveRecord);
                }
                // A trashed file stays in the Trash with its record, link or not.
                result = linkCode;
            }
        }
        if (finalizeIt)
            finalize(item, job, trashRecord, moveRecord, newPath);
        copied += finalizeIt && job == kJobCopy;

        if (result != codes::kNoError) {
            if (codes::isNoPermission(result)) {
                ++m_noPermissionsCount;
                ++m_diskLockedCount;
            } else if (codes::isBadFileName(result)) {
                ++m_badFileNameCount;
            } else if (result == codes::kFileWriteFileExists) {
                // counted by the transfer when renaming was off
            } else if (result == codes::kEndRunSilently) {
                break;
            } else {
                // A copy to another volume stopped part-way: the alert says what was copied.
                if (job == kJobCopy)
                    m_lastErrorText = descriptionOfCode(result) + QLatin1Char(' ') + copiedBeforeStopText(copied);
                manageError(result, true);
                ++progress()->managedCount;
                break;
            }
        }
        ++progress()->managedCount;
    }
    check.reset();
    learnChangedContent();
    return result;
}

void QVRemove::finalize(const QVFoundItemPtr &item, qint16 job, const QVariantMap &trashRecord,
                        const QVUndoMovedItemPtr &moveRecord, const QString &newPath)
{
    if (job == kJobTrash || job == kJobMove) {
        item->setIsRemoved(true);
        m_finalized.insert(item.get());
    }
    if (m_undoCntrl) {
        if (job == kJobTrash)
            m_undoCntrl->addItemToPermanentUndo(trashRecord, newPath);
        else if (item->isiTunesItem())
            m_undoCntrl->addItunesUndo(moveRecord);
        else
            m_undoCntrl->addStandardUndo(moveRecord);
    }
    progress()->removedSize += item->size();
}

qint64 QVRemove::transferItem(const QVFoundItemPtr &, const QUrl &url, const QUrl &destination, qint16 job,
                              QVariantMap *trashRecord, QVUndoMovedItem *moveRecord, QString *newPath)
{
    const QString from = url.toLocalFile();
    if (job == kJobTrash) {
        // Our Trash writes the info file and numbers a taken name itself; a
        // bare move into the Trash folder would leave an orphan no desktop lists.
        platform::FileError error;
        QString trashed;
        if (!platform::Trash::shared()->moveToTrash(from, &trashed, &error))
            return codeOf(error.text, error.code);
        *newPath = trashed;
        const QByteArray bookmark = files().bookmarkWithURL(QUrl::fromLocalFile(trashed), {});
        if (bookmark.isEmpty())
            qWarning("trashItemAtURL error: %d", int(codes::kRecordNotMade));
        trashRecord->insert(QString::fromLatin1(kUndoCurrPositionKey), bookmark);
        return codes::kNoError;
    }

    const QString folder = destination.toLocalFile();
    QString target = folder + QLatin1Char('/') + fileName(from);
    if (m_heldSheet->choices().createFolders) {
        const QUrl made = createDestinationRoot(destination, url);
        if (made.isEmpty()) {
            qWarning("NSInvalidArgumentException: destination is nil.");
            return codes::kMissingDestination;
        }
        target = made.toLocalFile();
    }
    qint64 code = transferFile(from, target, job);
    if (code == codes::kNoError) {
        *newPath = target;
        moveRecord->setCurrPosition(QUrl::fromLocalFile(target));
        return code;
    }
    if (code != codes::kFileWriteFileExists)
        return code;
    if (!m_heldSheet->choices().renameMove) {
        ++m_alreadyExistCount;
        return code;
    }
    code = renamingSteps(from, folder, job, newPath);
    if (code == codes::kNoError)
        moveRecord->setCurrPosition(QUrl::fromLocalFile(*newPath));
    return code;
}

qint64 QVRemove::transferFile(const QString &from, const QString &to, qint16 job)
{
    const platform::FileOps fileOps;
    platform::FileError error;
    if (job == kJobCopy) {
        if (fileOps.copyItem(from, to, &error))
            return codes::kNoError;
        return codeOf(error.text, error.code);
    }
    if (fileOps.renameNoReplace(from, to, &error))
        return codes::kNoError;
    // A bind mount or a subvolume answers EXDEV on one device: a move to another volume.
    if (error.code == EXDEV && fileOps.moveItem(from, to, &error))
        return codes::kNoError;
    return codeOf(error.text, error.code);
}

qint64 QVRemove::renamingSteps(const QString &from, const QString &folder, qint16 job, QString *newPath)
{
    struct stat st = {};
    if (!lstatOf(from, &st))
        return codes::kFileWriteFileExists;
    const QString name = fileName(from);
    const qsizetype dot = S_ISDIR(st.st_mode) ? -1 : name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
    struct stat folderStat = {};
    if (!lstatOf(folder, &folderStat))
        return codeOf(folder, errno, true);

    qint32 number = m_renamedDict.contains(base) ? qint32(m_renamedDict.value(base)) + 1 : 1;
    for (int tries = 0; tries < kMaxRenameTries && number <= 32767; ++tries, ++number) {
        QString candidate = folder + QLatin1Char('/') + base + QStringLiteral("  ") + QString::number(number);
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
        struct stat taken = {};
        if (lstatOf(candidate, &taken))
            continue;
        if (errno != ENOENT && errno != ENOTDIR)
            continue;
        m_renamedDict.insert(base, qint16(number));
        const qint64 code = transferFile(from, candidate, job);
        // Another program may take the name between the look-up and the move:
        // the no-replace move refuses, and the next number is tried.
        if (code == codes::kFileWriteFileExists)
            continue;
        if (code == codes::kNoError)
            *newPath = candidate;
        return code;
    }
    ++m_alreadyExistCount;
    return codes::kFileWriteFileExists;
}

QUrl QVRemove::createDestinationRoot(const QUrl &destination, const QUrl &fileURL)
{
    const QString path = fileURL.isEmpty() ? QString() : files().pathWithURL(fileURL);
    if (path.isEmpty() || destination.isEmpty())
        return QUrl();
    QStringList components = path.split(QLatin1Char('/'));
    // "/a/b" splits into "", "a", "b": the leading "" is the root "/".
    int start = 0;
    if (!components.isEmpty() && components.first().isEmpty()) {
        components.first() = QStringLiteral("/");
        start = components.size() > 1 && components.at(1) == QLatin1String("Volumes") ? 2 : 1;
    } else if (!components.isEmpty() && components.first() == QLatin1String("Volumes")) {
        start = 1;
    }
    QString current = destination.toLocalFile();
    for (int index = start; index < components.size() - 1; ++index) {
        if (components.at(index).isEmpty())
            continue;
        current += QLatin1Char('/') + components.at(index);
        struct stat st = {};
        if (lstatOf(current, &st))
            continue;
        if (::mkdir(encoded(current).constData(), 0777) != 0) {
            qWarning() << "createDestinationRoot:" << current << platform::systemErrorText(errno);
            return QUrl();
        }
        if (m_undoCntrl)
            m_undoCntrl->addCreatedFolderUndo(QUrl::fromLocalFile(current));
    }
    return QUrl::fromLocalFile(current + QLatin1Char('/') + components.last());
}

// ---- Hard links ------------------------------------------------------------------

QVFoundItemPtr QVRemove::keptCopyOfGroup(qint64 groupID) const
{
    for (const QVFoundItemPtr &kept : m_heldSheet->request().mastersAlias)
        if (kept->groupID() == groupID && !kept->isRemoved())
            return kept;
    // No single kept copy: any copy of the group that stays will do.
    for (const QVFoundItemPtr &other : m_resultItems) {
        if (other->groupID() != groupID || other->isRemoved() || other->isMarked() || isItemOfSession(other.get())
            || other->isPhotosItem() || other->isiTunesItem())
            continue;
        const QUrl location = other->urlField();
        if (!location.isEmpty() && files().itemAtPathExists(location.toLocalFile()))
            return other;
    }
    return nullptr;
}

qint64 QVRemove::createHardLinkWithGroupID(qint64 groupID, const QString &oldPath, const QString &movedPath, bool *made)
{
    *made = false;
    const QVFoundItemPtr kept = keptCopyOfGroup(groupID);
    const QString keptPath = kept ? kept->urlField().toLocalFile() : QString();
    struct stat keptStat = {};
    if (!kept || !lstatOf(keptPath, &keptStat) || !S_ISREG(keptStat.st_mode)) {
        ++m_noKeptCopyCount;
        return codes::kNoError;
    }
    struct stat folderStat = {};
    const QString oldFolder = QFileInfo(oldPath).absolutePath();
    if (!lstatOf(oldFolder, &folderStat) || folderStat.st_dev != keptStat.st_dev) {
        ++m_aliasNotInSameVolumeCount;
        return codes::kNoError;
    }
    // Groups found by name, size or date alone need not hold equal bytes; a
    // link must never put other content at the old place.
    if (m_noHardLinkDevices.count(keptStat.st_dev) || !sameContent(keptPath, movedPath)) {
        ++m_hardLinkNotMadeCount;
        return codes::kNoError;
    }
    platform::FileError error;
    if (platform::FileOps().createHardLink(keptPath, oldPath, &error)) {
        *made = true;
        return codes::kNoError;
    }
    if (isLinkRefusal(error.code)) {
        // The volume (vfat, protected links) refuses links: said once in the summary, no alert per item.
        m_noHardLinkDevices.insert(keptStat.st_dev);
        ++m_hardLinkNotMadeCount;
        return codes::kNoError;
    }
    return codeOf(error.text, error.code);
}

bool QVRemove::undoMovedItem(const QVUndoMovedItem &record)
{
    if (!record.currPositionHoldsSameFile())
        return false;
    const QString from = record.currPosition().toLocalFile();
    const QString to = record.oldPosition().toLocalFile();
    platform::FileError error;
    if (!platform::FileOps().moveItem(from, to, &error)) {
        qWarning() << "undoMovedFiles:" << error.text;
        return false;
    }
    struct stat st = {};
    if (!lstatOf(to, &st) || (st.st_dev == record.currentDevice() && st.st_ino != record.currentInode())) {
        qWarning() << "undoMovedFiles: not at its old place after the move back:" << to;
        return false;
    }
    return true;
}

// ---- Delete-permanently mode --------------------------------------------------

qint64 QVRemove::deletePermanently(const QVFoundItemPtr &item, const QString &path, bool linkWanted)
{
    struct stat st = {};
    if (!lstatOf(path, &st))
        return codeOf(path, errno);
    // Only a plain file, and only the one the checks saw there.
    const auto checked = m_checkedIdentity.find(item.get());
    if (!S_ISREG(st.st_mode)
        || (checked != m_checkedIdentity.end()
            && (checked->second.device != st.st_dev || checked->second.inode != st.st_ino))) {
        ++m_changedSinceSearchCount;
        return codes::kFileNoSuchFile;
    }
    if (changedSinceTheSearch(*item, st)) {
        ++m_changedSinceSearchCount;
        return codes::kFileNoSuchFile;
    }
    if (!linkWanted) {
        if (::unlink(encoded(path).constData()) == 0)
            return codes::kNoError;
        const qint64 code = codeOf(path, errno);
        if (codes::isNoPermission(code))
            ++m_noPermissionsCount;
        else if (code == codes::kFileBusy)
            ++m_itemBusyCount;
        return code;
    }
    // The link goes in under a temporary name and then takes the file's
    // place in one rename: the path is never empty, and nothing is deleted
    // without a verified kept copy.
    const QVFoundItemPtr kept = keptCopyOfGroup(item->groupID());
    const QString keptPath = kept ? kept->urlField().toLocalFile() : QString();
    struct stat keptStat = {};
    if (!kept || !lstatOf(keptPath, &keptStat)) {
        ++m_noKeptCopyCount;
        return codes::kFileNoSuchFile;
    }
    if (keptStat.st_dev != st.st_dev) {
        ++m_aliasNotInSameVolumeCount;
        return codes::kFileNoSuchFile;
    }
    // The kept copy is this file: the rename below would do nothing, and
    // the copy would count as deleted.
    if (keptStat.st_ino == st.st_ino) {
        ++m_otherNameCount;
        return codes::kFileNoSuchFile;
    }
    if (!sameContent(keptPath, path)) {
        ++m_hardLinkNotMadeCount;
        return codes::kFileNoSuchFile;
    }
    const QString temporary = QFileInfo(path).absolutePath() + QStringLiteral("/.velmora-link-")
                              + QString::number(::getpid()) + QLatin1Char('-') + QString::number(st.st_ino);
    if (::link(encoded(keptPath).constData(), encoded(temporary).constData()) != 0) {
        const int errnum = errno;
        ++m_hardLinkNotMadeCount;
        return codeOf(temporary, errnum);
    }
    if (::rename(encoded(temporary).constData(), encoded(path).constData()) != 0) {
        const int errnum = errno;
        ::unlink(encoded(temporary).constData());
        return codeOf(path, errnum);
    }
    return codes::kNoError;
}
