#pragma once

#include "results/marking/QVMarkRecord.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <vector>

// One run of a rule, as the result controller queues it: the rule's tag, the
// items it works on and, for tag 5, the picked folders. For tag 11 the record
// whose marks are set again. recordToFill, when given, receives the marks of
// the items (for tag 11: of the record's items) before anything changes: the
// undo (or redo) record of this run.
struct QVMarkRequest
{
    qint64 menuItemTag = 0;
    std::vector<QVFoundItemPtr> itemsToManage;
    QList<QUrl> urls;
    std::shared_ptr<QVMarkRecord> recordToApply;
    std::shared_ptr<QVMarkRecord> recordToFill;
    // A refresh's run: groups holding a copy marked or unmarked by hand keep
    // their marks.
    bool sparesGroupsMarkedByHand = false;
    // A rule over every row: the list's rows are taken, and freed of their
    // hand marks, when the request runs, not copied on the main thread.
    bool takesListedItems = false;
};
