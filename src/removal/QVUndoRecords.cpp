/*
 * Shares one current records object under a mutex; callers hold their own reference, so replacing
 * it leaves theirs alive.
 */
#include "removal/QVUndoRecords.h"

#include <mutex>

namespace {
std::mutex g_recordsMutex;
std::shared_ptr<QVUndoRecords> g_records; // under g_recordsMutex
} // namespace

QVUndoRecords::~QVUndoRecords() = default;

bool QVUndoRecords::willTrashItem(const QVariantMap &, const QString &, QString *)
{
    return true;
}

std::shared_ptr<QVUndoRecords> currentUndoRecords()
{
    std::lock_guard lock(g_recordsMutex);
    return g_records;
}

std::shared_ptr<QVUndoRecords> setCurrentUndoRecords(std::shared_ptr<QVUndoRecords> records)
{
    std::lock_guard lock(g_recordsMutex);
    // The parameter now holds the previous records, handed back to the caller.
    std::swap(g_records, records);
    return records;
}
