#include "removal/restore/QVPermanentFilesState.h"

#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "removal/restore/QVRestoreFile.h"

namespace {

platform::OperationQueue &listingQueue()
{
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("permanentFiles"), 1);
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
    const bool has = !QVRestoreFile::restoreFilePaths().isEmpty();
    const bool before = m_hasFiles.exchange(has);
    m_answered = covers; // listings run one at a time, in order
    if (before != has)
        platform::runOnMain([this] { emit hasFilesChanged(m_hasFiles.load()); });
}
