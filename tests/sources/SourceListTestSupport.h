#pragma once

// The source list's logic without its widgets: a recording stand-in for the
// table it drives, and records of a folder tree.
#include "SourceTestSupport.h"

#include "platform/undo/UndoManager.h"
#include "sources/list/QVNestedSourceRule.h"
#include "sources/list/QVSourceListView.h"

namespace sourcetest {

class RecordingListView : public QVSourceListView
{
public:
    void reloadRow(qint64 row, bool switchColumnOnly) override
    {
        reloads << QStringLiteral("%1%2").arg(row).arg(switchColumnOnly ? QStringLiteral(":switch") : QString());
    }
    QList<qint64> selectedRows() const override { return selected; }
    void selectRow(qint64 row) override
    {
        selections << row;
        selected = {row};
        if (row != last)
            last = row; // the window shows the row's pane ("showView")
    }
    qint64 lastSelectedRow() const override { return last; }
    void setLastSelectedRow(qint64 row) override { last = row; }
    void adjustSwitchColumn() override { ++adjusted; }
    platform::UndoManager *undoManager() const override { return undo; }

    QStringList reloads;
    QList<qint64> selected;
    QList<qint64> selections;
    qint64 last = -1;
    int adjusted = 0;
    platform::UndoManager *undo = nullptr;
};

// Posts of the rule's requests as "start Inbox", "pause Old", "first Inbox".
class RequestLog
{
public:
    RequestLog()
        : m_posts({sourcekeys::kStartObservation, sourcekeys::kPauseObservation, sourcekeys::kStartFirstObservation})
    {
    }
    QStringList lines() const
    {
        QStringList lines;
        for (const Posted &p : m_posts.posts()) {
            const QString verb = p.name == sourcekeys::kStartObservation   ? QStringLiteral("start")
                                 : p.name == sourcekeys::kPauseObservation ? QStringLiteral("pause")
                                                                           : QStringLiteral("first");
            const QVSourceItem *record = recordOf(p);
            lines << verb + QLatin1Char(' ') + (record ? record->name() : QStringLiteral("?"));
        }
        return lines.mid(m_seen);
    }
    // Later calls of lines() answer only what came after.
    void mark() { m_seen = qsizetype(m_posts.posts().size()); }

private:
    NotificationRecorder m_posts;
    qsizetype m_seen = 0;
};

} // namespace sourcetest
