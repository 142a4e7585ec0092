/*
 * Supplies the widgets that frame the source list and keeps the one installed factory that makes
 * them. The list widgets are driven by notices: a "showItems" notice addressed to a table's name
 * fills that table, inserted and removed notices reach both tables, and a selection goes back out
 * as a "showView" notice. Each list keeps its records in parallel with its rows, so a row number
 * must mean the same entry in both. The factory is created on first use and can be swapped while
 * the program runs.
 */
#include "app/interface/QVMainViews.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// A plain list of the source names until the source list brings its own
// tables: it follows "showItems" (and the rows inserted and removed) of its
// table, and a selection posts "showView" and keeps the selected name.
class StandInSourceList : public QListWidget
{
public:
    // The table name is both the object name and the notice address, so the popover's and the
    // window's list can each be filled separately by the same code.
    StandInSourceList(const QString &tableName, QWidget *parent) : QListWidget(parent), m_tableName(tableName)
    {
        setObjectName(tableName);
        setAccessibleName(platform::localizedString(QStringLiteral("source_list_name")));
        setSelectionMode(QAbstractItemView::SingleSelection);
        observe(m_tableName, &StandInSourceList::showItems);
        observe(QString(sourcekeys::kSourceItemsInserted), &StandInSourceList::insertItems);
        observe(QString(sourcekeys::kSourceItemsRemoved), &StandInSourceList::removeItems);
        connect(this, &QListWidget::currentRowChanged, this, [this](int row) { rowDidChange(row); });
    }

    // The observers were registered with this as their key, so one call drops all three.
    ~StandInSourceList() override { platform::NotificationCenter::defaultCenter().removeObserver(this); }

private:
    // The notice's payload reaches the handler on the GUI thread.
    template<class T>
    void observe(const QString &object, void (StandInSourceList::*handler)(const T &))
    {
        // The handler may run after the list is gone, so it holds a guarded pointer instead of
        // this.
        QPointer<StandInSourceList> guard(this);
        platform::NotificationCenter::defaultCenter().observe<T>(
            object,
            [guard, handler](const T &notice) {
                // Runs at once when posted from the GUI thread, otherwise through the event loop.
                // The notice is captured by value so that it outlives the post, and the guard is
                // tested only here, on the thread that destroys widgets.
                QMetaObject::invokeMethod(qApp, [guard, handler, notice] {
                    if (guard)
                        (guard.data()->*handler)(notice);
                });
            },
            this);
    }

    void showItems(const sourcekeys::ShowItems &notice)
    {
        // Clearing and refilling would emit currentRowChanged while rows and records are out of
        // step, so signals stay blocked until both are complete.
        QSignalBlocker blocker(this);
        clear();
        m_records.clear();
        for (const std::shared_ptr<QVSourceItem> &record : notice.sourceItems)
            appendRecord(record, count());
        // A requested row wins; a missing or out-of-range one falls back to the first. With three
        // items, a selectRow of 7 selects row 0; with no items the row stays invalid and
        // rowDidChange ignores it.
        int row = notice.selectRow ? int(*notice.selectRow) : currentRow();
        if ((row < 0 || row >= count()) && count() > 0)
            row = 0;
        setCurrentRow(row);
        blocker.unblock();
        // The blocked signal told nobody about the new row, so the handler is called by hand.
        rowDidChange(row);
    }

    void insertItems(const sourcekeys::SourceItemsInserted &notice)
    {
        // Indexes and items are paired up to the shorter list. Each index applies to the list as
        // it stands after the earlier inserts and is clamped: 9 in a list of four appends at 4.
        for (qsizetype i = 0; i < notice.indexes.size() && i < notice.sourceItems.size(); ++i)
            appendRecord(notice.sourceItems.at(i), qBound(0, int(notice.indexes.at(i)), count()));
    }

    void removeItems(const sourcekeys::SourceItemsRemoved &notice)
    {
        QList<int> rows;
        for (qint64 row : notice.indexes)
            rows.append(int(row));
        // Removing from the highest row down keeps the remaining numbers valid: for rows 1 and 3,
        // taking 3 first leaves row 1 where it was.
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int row : rows) {
            if (row < 0 || row >= count())
                continue;
            // takeItem passes ownership to the caller, so the item has to be deleted here.
            delete takeItem(row);
            m_records.removeAt(row);
        }
    }

    void appendRecord(const std::shared_ptr<QVSourceItem> &record, int row)
    {
        // A null record gets neither a row nor an entry, which keeps the two lists aligned.
        if (!record)
            return;
        // A name from the disk is plain text.
        auto *item = new QListWidgetItem(record->name());
        item->setToolTip(record->url().toLocalFile());
        insertItem(row, item);
        m_records.insert(row, record);
    }

    void rowDidChange(int row)
    {
        if (row < 0 || row >= m_records.size())
            return;
        // A copy of the pointer, so the record survives even if an observer of the notice changes
        // the list.
        const std::shared_ptr<QVSourceItem> record = m_records.at(row);
        // Selecting the record already shown posts nothing, so refilling the list with the same
        // selection doesn't reload the view. The weak pointer doesn't keep a removed source alive.
        if (m_shown.lock() == record)
            return;
        m_shown = record;
        setCurrentSelectedSourceName(record->name());
        platform::NotificationCenter::defaultCenter().post(QString(sourcekeys::kShowView), sourcekeys::ShowView{record});
    }

    QString m_tableName;
    QList<std::shared_ptr<QVSourceItem>> m_records;
    std::weak_ptr<QVSourceItem> m_shown;
};

class StandInMainViews : public QVMainViews
{
public:
    QWidget *makeFirstView(QWidget *parent) override
    {
        auto *view = new QWidget(parent);
        view->setObjectName(QStringLiteral("firstView"));
        auto *layout = new QVBoxLayout(view);
        auto *label = new QLabel(platform::localizedString(QStringLiteral("adding_observer_folders")), view);
        label->setObjectName(QStringLiteral("firstViewText"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        return view;
    }

    QWidget *makePopoverMainView(QWidget *parent) override
    {
        return new StandInSourceList(QString(sourcekeys::kPopoverTableView), parent);
    }

    QWidget *makeWindowMainView(QWidget *contentHost, QWidget *parent) override
    {
        // The splitter owns both panes; adding contentHost reparents it.
        auto *splitter = new QSplitter(Qt::Horizontal, parent);
        auto *list = new StandInSourceList(QString(sourcekeys::kWindowTableView), splitter);
        list->setMinimumWidth(180);
        splitter->addWidget(list);
        if (contentHost)
            splitter->addWidget(contentHost);
        // Extra width goes to the content: the list starts at 220 of 750 and stays near that when
        // the window grows.
        splitter->setStretchFactor(0, 0);
        splitter->setStretchFactor(1, 1);
        splitter->setSizes({220, 530});
        return splitter;
    }
};

// Returns the slot itself, so that callers can fill or replace it.
std::shared_ptr<QVMainViews> &installedViews()
{
    static std::shared_ptr<QVMainViews> views;
    return views;
}

} // namespace

// The reference holds only while these views stay installed; fetch it again after setMainViews.
QVMainViews &mainViews()
{
    if (!installedViews())
        installedViews() = std::make_shared<StandInMainViews>();
    return *installedViews();
}

// After the swap the parameter holds the previous views, null if none were made yet. Passing null
// empties the slot, and the next mainViews() call fills it again.
std::shared_ptr<QVMainViews> setMainViews(std::shared_ptr<QVMainViews> views)
{
    std::swap(installedViews(), views);
    return views;
}
