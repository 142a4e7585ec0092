#include "removal/restore/QVPermanentFilesState.h"

#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "removal/restore/QVRestoreFile.h"
#include "removal/restore/QVTrashJournal.h"

#include <QCoreApplication>

#include <chrono>

namespace {

platform::OperationQueue &listingQueue()
{
    static platform::OperationQueue &queue = []() -> platform::OperationQueue & {
        auto *made = new platform::OperationQueue(QStringLiteral("permanentFiles"), 1);
        // A listing still running when the process ends would read what the
        // exit is taking down: the application's end waits for it (bounded).
        qAddPostRoutine([] { listingQueue().waitUntilAllOperationsAreFinished(std::chrono::seconds(2)); });
        return *made;
    }();
    return queue;
}

} // namespace

QVPermanentFilesState &QVPermanentFilesState::shared()
{
    // Lives to the end of the process: listings queued at the quit still find it.
    static QVPermanentFilesState &state = *new QVPermanentFilesState;
    return state;
}

quint64 QVPermanentFilesState::refresh()
{
    const quint64 request = ++m_requests;
    if (!m_queued.exchange(true))
        listingQueue().addOperation([this] { list(); });
    return request;
}

void QVPermanentFilesState::list()
{
    // Cleared before the listing: a change after this point asks for a new one.
    m_queued = false;
    const quint64 covers = m_requests.load();
    // A journal a killed removal left becomes the restore file it stands for.
    QVTrashJournal::foldAll();
    const bool has = !QVRestoreFile::restoreFilePaths().isEmpty();
    const bool before = m_hasFiles.exchange(has);
    m_answered = covers; // listings run one at a time, in order
    if (before != has)
        platform::runOnMain([this] { emit hasFilesChanged(m_hasFiles.load()); });
}
