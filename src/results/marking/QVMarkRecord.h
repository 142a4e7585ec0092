#pragma once

#include "results/marking/QVMarkRules.h"

#include <mutex>

// One mark undo record: the marks that applying it sets again
// ("itemsToManage", a mark status), applied as tag 11, and the tag of the
// mark menu to select when it is applied ("tag").
//
// The status is taken by the result-queue task that runs the rule, under the
// list's lock, right before the rule changes a mark, so it is exact even when
// rules follow each other quickly; the record is registered with the undo
// manager on the main thread before that (fill). Any thread.
class QVMarkRecord
{
public:
    explicit QVMarkRecord(qint64 tag) : m_tag(tag) {}
    QVMarkRecord(qint64 tag, QVMarkStatus status) : m_tag(tag), m_status(std::move(status)) {}

    qint64 tag() const { return m_tag; }
    static constexpr qint64 menuItemTag() { return QVMarkRules::kRestoreRecorded; }

    QVMarkStatus itemsToManage() const
    {
        std::lock_guard lock(m_mutex);
        return m_status;
    }
    void setItemsToManage(QVMarkStatus status)
    {
        std::lock_guard lock(m_mutex);
        m_status = std::move(status);
    }

private:
    const qint64 m_tag;
    mutable std::mutex m_mutex;
    QVMarkStatus m_status; // under m_mutex
};
