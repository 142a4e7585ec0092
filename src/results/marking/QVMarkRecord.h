#pragma once

#include "platform/threads/GuardedValue.h"
#include "results/marking/QVMarkRules.h"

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

    qint64 tag() const { return m_tag; }
    static constexpr qint64 menuItemTag() { return QVMarkRules::kRestoreRecorded; }

    QVMarkStatus itemsToManage() const { return m_status.load(); }
    void setItemsToManage(QVMarkStatus status) { m_status.store(std::move(status)); }

private:
    const qint64 m_tag;
    platform::GuardedValue<QVMarkStatus> m_status;
};
