/*
 * Runs one list of sources, in the main window or the popover, over a model the two can share.
 * Model signals make, drop or fill the cell widgets, which are built for the rows near the visible
 * part; notices from the center change records or ask the model for a redraw, which comes back as
 * dataChanged. In the window, selection changes pass through tableViewSelectionDidChange, which
 * keeps one row selected and posts the source to show. m_lastSelectedRow remembers the row shown
 * last and has to follow insertions and removals. The order of connections in the constructor
 * matters, as the table's own handlers listen to the same signals.
 */
#include "sources/list/QVSourceViewCntrl.h"

#include "library/SystemUtilities.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "platform/undo/UndoManager.h"
#include "sources/list/QVSourceListHost.h"
#include "sources/list/QVSourceRemoval.h"
#include "sources/list/QVSourceTableCellView.h"
#include "sources/list/QVSourceTableModel.h"
#include "sources/list/QVSourceTableView.h"
#include "sources/model/QVApplicationState.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"
#include "sources/registry/QVSourcesCntrl.h"
#include "sources/search/QVSearchKeys.h"
#include "library/ArrayMyExtensions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace sourcekeys;

namespace {

platform::NotificationCenter &center()
{
    return platform::NotificationCenter::defaultCenter();
}

} // namespace

QVSourceViewCntrl::QVSourceViewCntrl(Kind kind, std::shared_ptr<QVSourcesCntrl> registry, QWidget *parent,
                                     QVSourceTableModel *model)
    : QVSourceViewCntrl(kind, Registry([registry = std::move(registry)] { return registry; }), parent, model)
{
}

QVSourceViewCntrl::QVSourceViewCntrl(Kind kind, Registry registry, QWidget *parent, QVSourceTableModel *model)
    : QWidget(parent), m_kind(kind), m_registry(std::move(registry)),
      m_model(model ? model : QVSourceTableModel::sharedControl()), m_tableView(new QVSourceTableView(this, this)),
      m_addBtn(new QPushButton(QStringLiteral("+"), this)), m_removeBtn(new QPushButton(QStringLiteral("−"), this)),
      m_rule(this)
{
    m_tableView->setAccessibleName(platform::localizedString(QStringLiteral("source_list")));
    const bool window = kind == Kind::Window;
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(window ? kWindowRowHeight : kPopoverRowHeight);
    if (window) {
        m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    } else {
        m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
        // Only the source column shows in the popover, so it can take the whole width; the
        // window's two columns are sized by adjustSwitchColumn.
        m_tableView->horizontalHeader()->setStretchLastSection(true);
    }
    m_addBtn->setAccessibleName(platform::localizedString(QStringLiteral("add_source_button")));
    m_addBtn->setToolTip(m_addBtn->accessibleName());
    m_removeBtn->setAccessibleName(platform::localizedString(QStringLiteral("remove_source_button")));
    m_removeBtn->setToolTip(m_removeBtn->accessibleName());
    m_removeBtn->setVisible(window);
    fitBarButtons();
    connect(m_addBtn, &QPushButton::clicked, this, [this] { addAction(); });
    connect(m_removeBtn, &QPushButton::clicked, this, [this] { removeAction(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tableView, 1);
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addWidget(m_addBtn);
    bar->addWidget(m_removeBtn);
    bar->addStretch();
    layout->addLayout(bar);

    // Connected before the table's own selection model is: a removed row is
    // forgotten as the last shown before the selection model drops it, so the
    // keep-one-row rule never reselects a row that is going.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex &, int first, int last) {
        // With row 5 shown last, taking out rows 1 and 2 leaves it at 3, while taking out 4 to 6
        // forgets it.
        if (m_lastSelectedRow >= first && m_lastSelectedRow <= last)
            m_lastSelectedRow = -1;
        else if (m_lastSelectedRow > last)
            m_lastSelectedRow -= last - first + 1;
        // What the selection model does meanwhile shows no pane: the
        // removal selects the row to show once the rows are gone.
        m_rowsChanging = true;
    });
    // The table creates its selection model here, so the selectionChanged connection further down
    // must stay after this call.
    m_tableView->setModel(m_model);
    if (kind == Kind::Popover)
        m_tableView->setColumnHidden(QVSourceTableModel::SwitchColumn, true);
    // Connected after the table's own handlers, which drop the cells of a reset.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { rebuildCells(); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        // Rows put in at or above the last shown row push it down: 2 becomes 3 when one row comes
        // in at 0. With -1 nothing moves.
        if (m_lastSelectedRow >= first)
            m_lastSelectedRow += last - first + 1;
        rebuildCells();
    });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        m_rowsChanging = false;
        rebuildCells();
        // The queued call leaves room for whoever removed the rows to select one first; it does
        // nothing if a row is shown by then.
        if (m_kind == Kind::Window && m_lastSelectedRow < 0)
            QTimer::singleShot(0, this, [this] { showFirstRowIfNoneIsShown(); });
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        for (int row = from.row(); row <= to.row(); ++row)
            fillRow(row);
    });
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeMissingCells(); });
    // The viewport can change its width without this widget being resized, for example when the
    // vertical scroll bar appears, so its own resize events are watched.
    m_tableView->viewport()->installEventFilter(this);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    // Without a registry callable there is no removal object, and removeItemWithRow then does
    // nothing.
    if (m_registry)
        m_removal = std::make_unique<QVSourceRemoval>(QVSourceRemoval::Registry(m_registry), this, tableName());
    registerObservers();
    // A shared model may hold rows already, and no signal will come for those.
    rebuildCells();
}

QVSourceViewCntrl::~QVSourceViewCntrl()
{
    center().removeObserver(this);
}

QString QVSourceViewCntrl::tableName() const
{
    return m_kind == Kind::Window ? QString(kWindowTableView) : QString(kPopoverTableView);
}

void QVSourceViewCntrl::registerObservers()
{
    // The type of notice is deduced from the handler's parameter, so one object name can carry
    // several types, as the window's table name does below with three.
    const auto observe = [this]<class T>(const QString &object, void (QVSourceViewCntrl::*handler)(const T &)) {
        center().observe<T>(
            object, [this, handler](const T &notice) { (this->*handler)(notice); }, this);
    };
    observe(tableName(), &QVSourceViewCntrl::showItems);
    if (m_kind == Kind::Window) {
        observe(kWindowTableView, &QVSourceViewCntrl::selectRowNotif);
        observe(kWindowTableView, &QVSourceViewCntrl::updateSourceItemCellView);
    }
    observe(kUpdatedPausedItem, &QVSourceViewCntrl::updatedPausedItem);
    observe(kSwitchButtonItem, &QVSourceViewCntrl::switchButtonItem);
    observe(kUpdatedDupesFoundBadge, &QVSourceViewCntrl::updatedDupesFoundBadge);
    observe(kUpdateProgress, &QVSourceViewCntrl::updateProgress);
}

QVNestedSourceRule::SourceItems QVSourceViewCntrl::items() const
{
    return m_model->items();
}

QVSourceTableCellView *QVSourceViewCntrl::cellAt(qint64 row, int column) const
{
    // Null for a row that has no cell now, as indexWidget gives null and the cast passes it on;
    // callers have to check.
    return qobject_cast<QVSourceTableCellView *>(m_tableView->indexWidget(m_model->index(int(row), column)));
}

QVSourceTableCellView *QVSourceViewCntrl::sourceCellAt(qint64 row) const
{
    return cellAt(row, QVSourceTableModel::SourceColumn);
}

QVSourceTableCellView *QVSourceViewCntrl::switchCellAt(qint64 row) const
{
    return m_kind == Kind::Window ? cellAt(row, QVSourceTableModel::SwitchColumn) : sourceCellAt(row);
}

// The rows that have cells: those in sight and a few around them, and at
// least the first kBuiltRows, so a long list is drawn without a widget for
// every row.
QPair<int, int> QVSourceViewCntrl::builtRows() const
{
    // The result is half open. With 100 rows and 20 to 29 in sight it runs from 20 - kRowsAround
    // up to, not including, 30 + kRowsAround, or kBuiltRows if that is larger, cut to the list. An
    // empty list gives 0, 0.
    const int count = m_model->rowCount();
    const int first = std::max(0, m_tableView->rowAt(0));
    int last = m_tableView->rowAt(m_tableView->viewport()->height() - 1);
    // rowAt answers -1 when the rows end above the lower edge, so the last row is taken as in
    // sight.
    if (last < 0)
        last = count - 1;
    const int from = std::max(0, first - kRowsAround);
    const int to = std::min(count, std::max(last + 1 + kRowsAround, kBuiltRows));
    return {from, to};
}

void QVSourceViewCntrl::makeCellsOfRow(int row)
{
    const auto place = [this](int row, int column, QVSourceTableCellView::Kind kind) {
        const QModelIndex index = m_model->index(row, column);
        auto *cell = new QVSourceTableCellView(kind, this);
        // The table takes ownership and drops the cell that stood there before, so the cell needs
        // no parent of its own.
        m_tableView->setIndexWidget(index, cell);
        // In its cell at once: after a reset the view places its new cell
        // widgets only at its next layout, and until then a source cell lay
        // at the row's left edge, its icon over the switch.
        cell->setGeometry(m_tableView->visualRect(index));
    };
    if (m_kind == Kind::Window) {
        place(row, QVSourceTableModel::SwitchColumn, QVSourceTableCellView::Kind::WindowSwitch);
        place(row, QVSourceTableModel::SourceColumn, QVSourceTableCellView::Kind::WindowSource);
    } else {
        place(row, QVSourceTableModel::SourceColumn, QVSourceTableCellView::Kind::Popover);
    }
    fillRow(row);
}

// Every reload makes the cells afresh; rows out of sight lose theirs.
void QVSourceViewCntrl::rebuildCells()
{
    const auto [from, to] = builtRows();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (row >= from && row < to) {
            makeCellsOfRow(row);
            continue;
        }
        for (int column = 0; column < QVSourceTableModel::ColumnCount; ++column) {
            const QModelIndex index = m_model->index(row, column);
            if (m_tableView->indexWidget(index))
                m_tableView->setIndexWidget(index, nullptr);
        }
    }
}

// Scrolled or resized: the rows that came into sight get their cells.
void QVSourceViewCntrl::makeMissingCells()
{
    const auto [from, to] = builtRows();
    for (int row = from; row < to; ++row) {
        // The cells of a row are made together, so the source cell stands for both; rows that have
        // theirs are left untouched.
        if (!sourceCellAt(row))
            makeCellsOfRow(row);
    }
}

void QVSourceViewCntrl::fillRow(qint64 row)
{
    const std::shared_ptr<QVSourceItem> record = m_model->itemAt(row);
    if (!record)
        return;
    // Rows without cells are passed over and filled when makeCellsOfRow builds them. The popover's
    // single cell comes up twice here and gets the same values again.
    for (QVSourceTableCellView *cell : {switchCellAt(row), sourceCellAt(row)}) {
        if (!cell)
            continue;
        cell->setRow(row);
        cell->setObjectValue(record);
        if (cell->switchBtn())
            setSwitchViewCell(cell, *record);
        if (cell->nameFld())
            setSourceViewCell(cell, *record);
    }
}

void QVSourceViewCntrl::setSwitchViewCell(QVSourceTableCellView *cell, const QVSourceItem &record)
{
    cell->setSwitchState(record.switchIsOn(), record.observingStarted());
}

QImage QVSourceViewCntrl::iconOf(const QVSourceItem &record) const
{
    // Reading an icon decodes its image: once per folder and appearance, not
    // once per cell each time the list is drawn.
    static QHash<QPair<QString, bool>, QImage> icons;
    const QPair<QString, bool> key(record.path(), appearanceIsDark(palette()));
    if (const auto it = icons.constFind(key); it != icons.cend())
        return *it;
    const QImage icon = record.icon();
    // The cache is shared by all controllers and is emptied as a whole: it can grow to 1025 icons,
    // and the next new one starts it again at one.
    if (icons.size() > 1024)
        icons.clear();
    icons.insert(key, icon);
    return icon;
}

void QVSourceViewCntrl::setSourceViewCell(QVSourceTableCellView *cell, const QVSourceItem &record)
{
    cell->setSource(record.name(), iconOf(record), record.isForcePaused(), record.path());
    cell->setDupesFound(record.dupesCount());
    // The first match wins. A source that is both indexing and searching passes the second test by
    // and, unless it is updating, shows as searching; a missing folder hides all other states.
    if (record.folderIsMissing())
        cell->setStatus(QStringLiteral("folder_missing"), false);
    else if (record.isIndexing() && !record.isSearching())
        cell->setStatus(QStringLiteral("indexing"), true);
    else if (record.isUpadingIndex() || record.isUpdating())
        cell->setStatus(QStringLiteral("updating_index"), true);
    else if (record.isSearching() || record.isAwaitingSearch())
        cell->setStatus(QStringLiteral("searching"), true);
    else
        cell->setStatus(QString(), false);
}

void QVSourceViewCntrl::reloadRow(qint64 row, bool)
{
    fillRow(row);
}

QList<qint64> QVSourceViewCntrl::selectedRows() const
{
    QList<qint64> rows;
    // Empty in the popover, which makes removeAction do nothing there.
    if (m_kind != Kind::Window)
        return rows;
    for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void QVSourceViewCntrl::selectRow(qint64 row)
{
    if (m_kind != Kind::Window || row < 0 || row >= m_model->rowCount())
        return;
    m_tableView->selectRow(int(row));
    // Called by hand as well, because the table reports no change when the row was selected
    // already, for instance by the selection model while m_rowsChanging kept the report from
    // having an effect.
    tableViewSelectionDidChange();
}

void QVSourceViewCntrl::tableViewSelectionDidChange()
{
    if (m_kind != Kind::Window || m_rowsChanging)
        return;
    QList<qint64> rows = selectedRows();
    if (rows.isEmpty() && m_lastSelectedRow >= 0 && m_lastSelectedRow < m_model->rowCount() && !m_reselecting) {
        // The window keeps one row selected.
        m_reselecting = true;
        m_tableView->selectRow(int(m_lastSelectedRow));
        m_reselecting = false;
        rows = selectedRows();
    }
    m_enableRemoveBtn = !rows.isEmpty();
    m_removeBtn->setEnabled(m_enableRemoveBtn);
    // Only a change to another single row goes on to post, so reselecting the shown row does not
    // show its pane again.
    if (rows.size() != 1 || rows.first() == m_lastSelectedRow)
        return;
    const std::shared_ptr<QVSourceItem> record = m_model->itemAt(rows.first());
    if (!record)
        return;
    // Stored before the post, so a handler that selects this row again finds it already shown and
    // posts nothing.
    m_lastSelectedRow = rows.first();
    setCurrentSelectedSourceName(record->name());
    center().post(QString(kShowView), ShowView{record});
}

void QVSourceViewCntrl::showFirstRowIfNoneIsShown()
{
    if (m_lastSelectedRow < 0 && m_model->rowCount() > 0)
        selectRow(0);
}

int QVSourceViewCntrl::switchColumnWidth() const
{
    // One width whatever the sources' states, so that turning a switch moves
    // no icon and name: the widest word of the titles, as "Start Watching"
    // breaks between its words (a whole title made the column push the names
    // out of a narrow list at a large font).
    QFont thin = QVInterfaceUtilities::systemFont();
    thin.setWeight(QFont::Thin);
    const QVInterfaceUtilities *measure = QVInterfaceUtilities::sharedControl();
    double widest = 0;
    for (const char *key : {"start_watching", "watch", "pause"})
        for (const QString &word : platform::localizedString(QString::fromLatin1(key)).split(QLatin1Char(' ')))
            widest = std::max(widest, measure->sizeOfString(word, thin).width());
    // Rounded up so a fraction is not cut off: a widest word of 41.2 gives 42, or the switch's
    // width if that is larger, plus 15.
    return std::max(int(std::ceil(widest)), QVSourceTableCellView::switchImageWidth()) + 15;
}

void QVSourceViewCntrl::fitBarButtons()
{
    // 28 by 24, taller when the sign needs it at a large font.
    for (QPushButton *button : {m_addBtn, m_removeBtn}) {
        // The limits left by the last setFixedSize are lifted first. A height hint of 31 gives 28
        // by 31, one of 20 gives 28 by 24.
        button->setMinimumSize(0, 0);
        button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        button->setFixedSize(28, std::max(24, button->sizeHint().height()));
    }
}

QSize QVSourceViewCntrl::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (m_kind != Kind::Window)
        return hint;
    QFont bold = QVInterfaceUtilities::systemFont();
    bold.setBold(true);
    // The switch column, the gap after it, the cell's margins and spacing,
    // the icon, the paused row's button, the name, the frame.
    const int name = QFontMetrics(bold).averageCharWidth() * 12;
    // With a switch column of 80, an average character 8 wide and a frame of 1 this is 80 + 131 +
    // 96 + 2 = 309; a column of 60 gives 289, which the next line raises to 300.
    const int width = switchColumnWidth() + 15 + 12 + 12 + 64 + 28 + name + 2 * m_tableView->frameWidth();
    hint.setWidth(std::max(300, width));
    return hint;
}

void QVSourceViewCntrl::adjustSwitchColumn()
{
    if (m_kind != Kind::Window)
        return;
    const int switchWidth = switchColumnWidth();
    m_tableView->setColumnWidth(QVSourceTableModel::SwitchColumn, switchWidth);
    // A viewport 300 wide with a switch column of 60 leaves 225 for the names; in a very narrow
    // one the column stays at 50.
    m_tableView->setColumnWidth(QVSourceTableModel::SourceColumn,
                                std::max(50, m_tableView->viewport()->width() - switchWidth - 15));
}

void QVSourceViewCntrl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    adjustSwitchColumn();
    makeMissingCells();
}

void QVSourceViewCntrl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The switch column and the bar's buttons are measured in the font.
    if (event->type() == QEvent::FontChange) {
        fitBarButtons();
        adjustSwitchColumn();
    }
}

bool QVSourceViewCntrl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tableView->viewport() && event->type() == QEvent::Resize)
        adjustSwitchColumn();
    return QWidget::eventFilter(watched, event);
}

platform::UndoManager *QVSourceViewCntrl::undoManager() const
{
    // The popover's own or the main window's, as the Edit menu of that window uses.
    return platform::UndoManager::forWindow(const_cast<QVSourceViewCntrl *>(this));
}

void QVSourceViewCntrl::sourcesWentAway(const QList<std::shared_ptr<QVSourceItem>> &records)
{
    QVSourceListHost *host = sourceListHost();
    if (!host)
        return;
    for (const std::shared_ptr<QVSourceItem> &record : records)
        host->dropContentPaneOfSource(record);
}

void QVSourceViewCntrl::addAction()
{
    center().post(QString(kAddFoldersAction), AddFoldersAction{});
}

void QVSourceViewCntrl::removeAction()
{
    const QList<qint64> rows = selectedRows();
    if (!rows.isEmpty())
        removeItemWithRow(rows);
}

void QVSourceViewCntrl::removeItemWithRow(const QList<qint64> &rows)
{
    if (m_removal)
        m_removal->removeItemWithRow(rows);
}

void QVSourceViewCntrl::switchActionOfRow(qint64 row)
{
    // The row is filled right after the rule has run, without waiting for a notice, so the switch
    // shows the record's present state even if the rule left it as it was.
    m_rule.switchAction(items(), row);
    fillRow(row);
}

void QVSourceViewCntrl::openMenuOfRow(qint64 row)
{
    // A row outside the built range has no cell, and then no menu opens. The middle of the cell
    // serves as the place because a key press brings no position.
    if (QVSourceTableCellView *cell = sourceCellAt(row))
        cell->openMenu(QPoint(cell->width() / 2, cell->height() / 2));
}

void QVSourceViewCntrl::setMenuOpenRow(qint64 row)
{
    m_tableView->setMenuOpenRow(row);
}

void QVSourceViewCntrl::showItems(const ShowItems &notice)
{
    QList<std::shared_ptr<QVSourceItem>> listed;
    // Null entries are left out, so that later code may use each listed record untested.
    for (const std::shared_ptr<QVSourceItem> &record : notice.sourceItems) {
        if (record)
            listed.append(record);
    }
    // A new list resets the model, which makes the cells; the same list is
    // drawn afresh all the same.
    const bool reset = m_model->setItems(listed);
    m_rule.pauseRelativeFolders(items());
    if (!reset)
        rebuildCells();
    if (m_kind != Kind::Window)
        return;
    const qint64 s = notice.selectRow.value_or(-1);
    const qint64 l = m_lastSelectedRow;
    // With no row shown yet the request counts, or else row 0. With row 2 shown, a request for 4
    // gives 4, while 0 or no request keeps 2.
    const qint64 row = l == -1 ? std::max<qint64>(s, 0) : s > 0 ? s : l;
    if (row < m_model->rowCount())
        selectRow(row);
    adjustSwitchColumn();
}

void QVSourceViewCntrl::selectRowNotif(const SelectRow &notice)
{
    const qint64 row = notice.row;
    if (!selectedRows().contains(row))
        selectRow(row);
}

void QVSourceViewCntrl::updateSourceItemCellView(const UpdateSourceItemCellView &notice)
{
    m_rule.pauseRelativeFolders(items());
    fillRow(notice.row);
}

void QVSourceViewCntrl::updatedPausedItem(const UpdatedPausedItem &notice)
{
    const QString path = notice.path;
    // The work handed to the main thread holds a guarded pointer and a copy of the path: the
    // controller may be gone by the time it runs, and the notice belongs to the poster.
    QPointer<QVSourceViewCntrl> self(this);
    platform::runOnMain([self, path] {
        if (!self)
            return;
        const qint64 row = indexOfPathSourceItemInArray(self->items(), path);
        if (row == kNotFound)
            return;
        if (!self->m_model->itemAt(row)->isForcePaused())
            self->m_rule.pauseItemWithRow(self->items(), row, false);
    });
}

void QVSourceViewCntrl::switchButtonItem(const SwitchButtonItem &notice)
{
    const std::shared_ptr<QVSourceItem> record = notice.sourceItem;
    QPointer<QVSourceViewCntrl> self(this);
    platform::runOnMain([self, record] {
        if (!self || !record)
            return;
        // The record is found by identity and may have left the list since the post; then nothing
        // is done.
        const qint64 row = self->m_model->rowOf(record.get());
        if (row < 0)
            return;
        self->m_rule.pauseRelativeFolders(self->items());
        self->fillRow(row);
        self->adjustSwitchColumn();
    });
}

void QVSourceViewCntrl::updatedDupesFoundBadge(const UpdatedDupesFoundBadge &notice)
{
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    // A record that is null or not listed gives row -1, which refreshRow ignores. Window and
    // popover may both ask for the same row; a model they share still announces it once.
    m_model->refreshRow(m_model->rowOf(record.get()));
}

void QVSourceViewCntrl::updateProgress(const UpdateProgress &notice)
{
    const std::shared_ptr<QVSourceItem> &record = notice.sourceItem;
    if (!record)
        return;
    // True while the source is indexing, updating or searching, and false again with the first
    // progress notice after all three have ended. The record is written here, so unlike in
    // updatedDupesFoundBadge a null one has to be caught above.
    record->setAlredyUpdated(record->isIndexing() || record->isUpdating() || record->isSearching());
    // Once per turn of the event loop, however many posts came.
    m_model->refreshRow(m_model->rowOf(record.get()));
}
