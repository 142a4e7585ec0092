#pragma once

#include <QObject>

#include <atomic>

// Whether restore files exist, as last listed. The Edit menu's Restore item
// asks at every opening, and listing the Trash is file I/O the main thread
// must not wait on: the answer comes from here, and a worker lists again at
// start-up, after our own code writes or removes a restore file, and at each
// opening of a menu that holds the item (someone else may empty the Trash).
// A listing that changes the answer emits hasFilesChanged on the main thread.
class QVPermanentFilesState : public QObject
{
    Q_OBJECT
public:
    static QVPermanentFilesState &shared();

    // The last known answer; false before the first listing ended.
    bool hasFiles() const { return m_hasFiles.load(); }
    // Lists again off the calling thread; returns at once. A request while a
    // listing waits to start is folded into it. Answers the request's number.
    quint64 refresh();
    // A listing begun after the request numbered `request` has ended.
    bool hasAnswered(quint64 request) const { return m_answered.load() >= request; }

signals:
    void hasFilesChanged(bool hasFiles);

private:
    QVPermanentFilesState() = default;
    void list();

    std::atomic<bool> m_hasFiles{false};
    std::atomic<bool> m_queued{false};
    std::atomic<quint64> m_requests{0};
    std::atomic<quint64> m_answered{0};
};
