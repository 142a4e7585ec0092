// The contextual menu of the duplicates list, the application menus it
// takes while it is the list shown, its observers and the Quick Look geometry.
#include "results/list/QVResultListCntrl.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/threads/MainThread.h"
#include "results/QVResultCntrl.h"
#include "results/list/QVColumnsWindowCntrl.h"
#include "results/list/QVDupesView.h"
#include "results/list/QVListMenus.h"
#include "results/list/QVListPreviewTarget.h"
#include "results/list/QVTableHeaderCntrl.h"
#include "sources/model/QVSourceItem.h"

#include "library/QVFilesUtilities.h"
#include "library/QVOpenGuard.h"
#include "platform/PathBytes.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/FileUrls.h"
#include "platform/workspace/Workspace.h"
#include "results/list/QVResultCellDelegate.h"
#include "results/list/QVResultTableView.h"

#include <QAction>
#include <algorithm>
#include <map>
#include <QClipboard>
#include <QPointer>
#include <QTabWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// The path on this system: the list's paths are in the absolute (key) form.
// From the index's path, without a look at the disk (main thread).
QString realPathOf(const QVFoundItem &item)
{
    // The lookup may give an empty string; the key path then stands in, so callers get an empty
    // path only when the item's own key path is empty.
    const QString key = item.keyPath();
    const QString real = QVFilesUtilities::sharedControl()->fileSystemPathFromKeyForm(key);
    return real.isEmpty() ? key : real;
}

// Set to true on a menu item or on the Result menu once its handler is connected. Several lists
// pass through the same menus, and without the mark each pass would connect again and one choice
// would run several times.
constexpr QLatin1String kDispatcherProperty{"velmoraListDispatcher"};

// The list each application menu item points at: one target per item, as a
// menu item has, so two lists never both act on one choice.
std::map<const QAction *, QPointer<QVResultListCntrl>> &menuTargets()
{
    // One table for all the lists, made at first use. The QPointer turns null when its list is
    // destroyed, so an entry may outlive its list and then counts as having no target.
    static std::map<const QAction *, QPointer<QVResultListCntrl>> targets;
    return targets;
}

} // namespace

// With rows 2, 5 and 9 selected, a click on 7 gives the items of 2, 5, 7 and 9, and a click on 5
// gives 2, 5 and 9. The selection itself is not changed. A click outside the rows gives nothing,
// which leaves the menu empty.
std::vector<QVFoundItemPtr> QVResultListCntrl::itemsForClickedRow(int clickedRow) const
{
    std::vector<QVFoundItemPtr> items;
    if (!m_tableView || clickedRow < 0 || clickedRow >= m_model->rowCount())
        return items;
    // The selection plus the clicked row, in row order.
    std::vector<int> rows = m_tableView->selectedRowsInOrder();
    // The search needs the selected rows in ascending order. The place it finds is also where the
    // clicked row goes in without breaking that order.
    const auto at = std::lower_bound(rows.begin(), rows.end(), clickedRow);
    if (at == rows.end() || *at != clickedRow)
        rows.insert(at, clickedRow);
    for (int row : rows)
        if (const QVFoundItemPtr item = m_model->itemAtRow(row))
            items.push_back(item);
    return items;
}

// Built anew at each call for the row clicked. The items are gathered once and shared by the whole
// menu, so the enabled states and the later action speak of the same rows.
void QVResultListCntrl::menuNeedsUpdate(QMenu *menu, int clickedRow)
{
    menu->clear();
    const std::vector<QVFoundItemPtr> items = itemsForClickedRow(clickedRow);
    if (items.empty())
        return;
    const std::pair<int, const char *> entries[] = {
        {RevealTag, "reveal_in_finder_menu_item"},
        {OpenTag, "open_menu_item"},
        {CopyNameTag, "copy_name_menu_item"},
        {CopyPathTag, "copy_path_menu_item"},
    };
    const bool listInFront = dupesTabIsSelected();
    for (const auto &[tag, key] : entries) {
        QAction *action = menu->addAction(platform::localizedString(QLatin1String(key)));
        action->setData(tag);
        // A name or a path is copied of one item only.
        const bool copies = tag == CopyNameTag || tag == CopyPathTag;
        // With three items, reveal and open stay enabled and the two copy entries are greyed. With
        // another tab in front all four are.
        action->setEnabled(listInFront && (!copies || items.size() == 1));
        // The items are captured by value: the action works on what was under the click even if
        // rows move or the selection changes while the menu is open, and the shared pointers keep
        // those items alive until the action goes.
        connect(action, &QAction::triggered, this, [this, tag = tag, items] { contextMenuAction(tag, items); });
    }
}

// Serves both the contextual menu and, through menuItemAction, the File menu, so the tags here are
// the contextual ones. An unknown tag does nothing.
void QVResultListCntrl::contextMenuAction(int tag, const std::vector<QVFoundItemPtr> &items)
{
    if (items.empty())
        return;
    const std::shared_ptr<platform::Workspace> workspace = platform::sharedWorkspace();
    switch (tag) {
    case RevealTag: {
        QList<QUrl> urls;
        for (const QVFoundItemPtr &item : items)
            urls << QUrl::fromLocalFile(realPathOf(*item));
        workspace->activateFileViewerSelectingURLs(urls);
        break;
    }
    case OpenTag: {
        // Through the guard: a listed program or desktop entry is revealed, never run.
        QStringList paths;
        for (const QVFoundItemPtr &item : items)
            paths << realPathOf(*item);
        QVOpenGuard::openFiles(paths);
        break;
    }
    case CopyNameTag:
    case CopyPathTag: {
        // With several items nothing is copied (the menu item is disabled).
        if (items.size() != 1)
            break;
        // The name is cut after the last slash: in /a/b.txt that slash is at 2, so the name starts
        // at 3. Without a slash the search gives -1, and the cut at 0 keeps the whole text.
        const QString real = realPathOf(*items.front());
        auto *data = new QMimeData;
        // The name from the stored path: no look at the disk here. A name that
        // is not UTF-8 is copied as a shell takes it back ($'caf\xE9'), and
        // the file URL names its bytes.
        const QString copied = tag == CopyNameTag ? real.mid(real.lastIndexOf(QLatin1Char('/')) + 1) : real;
        data->setText(platform::shellFormOfPath(copied));
        if (tag == CopyPathTag)
            data->setUrls({platform::outgoingFileUrl(real)});
        // The clipboard takes ownership of the data object here, so it must not be deleted or used
        // afterwards.
        QGuiApplication::clipboard()->setMimeData(data);
        break;
    }
    default:
        break;
    }
}

// The item's icon in screen coordinates, or an empty rectangle when its row is not in view or the
// item is not listed. The cell is measured in the viewport's coordinates, so the viewport, not the
// table, must do the mapping.
QRect QVResultListCntrl::rectOfItem(const QVFoundItem *item) const
{
    if (!m_tableView || !isItemVisible(item))
        return QRect();
    const int row = m_model->rowOfItem(item);
    const QRect cell =
        m_tableView->visualRect(m_model->index(row, QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol)));
    const QRect icon = QVResultCellDelegate::iconRect(cell);
    return QRect(m_tableView->viewport()->mapToGlobal(icon.topLeft()), icon.size());
}

// An item that is not listed has a negative row, and a negative first row means that no row is in
// view. Both ends of the range count as visible.
bool QVResultListCntrl::isItemVisible(const QVFoundItem *item) const
{
    if (!m_tableView)
        return false;
    const int row = m_model->rowOfItem(item);
    const auto [first, last] = m_tableView->visibleItemsRange();
    return row >= 0 && first >= 0 && row >= first && row <= last;
}

// ---- The application menus ------------------------------------------------------

std::vector<QVFoundItemPtr> QVResultListCntrl::selectedItemsForMenu() const
{
    // Unlike itemsForClickedRow there is no clicked row to add, so an empty selection gives an
    // empty vector. The actions that take this vector then stop without doing anything.
    std::vector<QVFoundItemPtr> items;
    if (!m_tableView)
        return items;
    for (int row : m_tableView->selectedRowsInOrder())
        if (const QVFoundItemPtr item = m_model->itemAtRow(row))
            items.push_back(item);
    return items;
}

bool QVResultListCntrl::hasSelectedItemsForMenu() const
{
    // From the count: the menus are validated at every selection change,
    // and a list of all selected rows is long.
    return m_tableView && m_tableView->hasSelectedRows();
}

// Called with true when the list takes the application menus and with false when it lets them go.
// The flag is stored first because validateMenuItem reads it while the items below are given their
// targets.
void QVResultListCntrl::updateMenusWithFlag(bool flag)
{
    m_menusFlag = flag;
    const std::shared_ptr<QVListMenus> menus = QVListMenus::installed();
    if (menus) {
        using Menu = QVListMenus::Menu;
        for (QAction *item : {menus->itemWithTag(Menu::File, FileRevealTag), menus->itemWithTag(Menu::File, FileOpenTag),
                              menus->itemWithTag(Menu::Result, ResultRemoveTag)})
            setMenuItemTarget(item, flag);
        // The mark item keeps pointing at the list that let it go; the list's
        // validation disables it until another list takes it.
        if (flag)
            setMenuItemTarget(menus->itemWithTag(Menu::Result, ResultMarkTag), true);
        if (QMenu *result = menus->menu(Menu::Result); result && !result->property(kDispatcherProperty.data()).toBool()) {
            result->setProperty(kDispatcherProperty.data(), true);
            // The handler belongs to the menu, not to the list that happened to connect it, and
            // looks up the mark item's target at each opening. It therefore goes on working for
            // other lists after this one is gone. The weak pointer keeps the menu from holding the
            // menus object alive.
            connect(result, &QMenu::aboutToShow, result, [menus = std::weak_ptr<QVListMenus>(menus)] {
                const std::shared_ptr<QVListMenus> current = menus.lock();
                if (!current)
                    return;
                if (QVResultListCntrl *list = targetOfMenuItem(current->itemWithTag(Menu::Result, ResultMarkTag)))
                    list->resultMenuNeedsUpdate();
            });
        }
        // Needed for the mark item when the flag is false: the item still points here, and this
        // pass finds the flag off and disables it.
        updateMenuItemsEnabled();
    }
    if (flag && m_previewTarget)
        m_previewTarget->updateQuickLookPanelDelegate();
}

// Takes the item for this list or lets it go. A null item is accepted, so callers can pass on a
// failed lookup unchecked.
void QVResultListCntrl::setMenuItemTarget(QAction *item, bool target)
{
    if (!item)
        return;
    if (!item->property(kDispatcherProperty.data()).toBool()) {
        // Connected once: the choice goes to whichever list the item points at.
        item->setProperty(kDispatcherProperty.data(), true);
        connect(item, &QAction::triggered, item, [item] {
            if (QVResultListCntrl *list = targetOfMenuItem(item))
                list->menuItemAction(item);
        });
        // Without this a new action made at the same address would inherit the old one's target.
        connect(item, &QObject::destroyed, [item] { menuTargets().erase(item); });
    }
    // A list clears the slot only if it still holds it. If list B took the item before list A lets
    // go, A's call leaves B in place, so the order of the two calls does not matter.
    QPointer<QVResultListCntrl> &slot = menuTargets()[item];
    if (target)
        slot = this;
    else if (slot == this)
        slot = nullptr;
    // Validated through the slot, so the state shown is that of the list now pointed at, which may
    // be another than this one.
    item->setEnabled(validateListMenuItem(item));
}

// Null both for an item that was never given a target and for one whose list has been destroyed.
QVResultListCntrl *QVResultListCntrl::targetOfMenuItem(const QAction *item)
{
    const auto found = menuTargets().find(item);
    return found == menuTargets().end() ? nullptr : found->second.data();
}

bool QVResultListCntrl::validateListMenuItem(const QAction *item)
{
    const QVResultListCntrl *list = targetOfMenuItem(item);
    return list && list->validateMenuItem(item);
}

// The columns item needs a header controller but not the menus flag. The others need the flag, and
// the mark item and the File items also need a selection. The remove item stays enabled without
// one.
bool QVResultListCntrl::validateMenuItem(const QAction *item) const
{
    const std::shared_ptr<QVListMenus> menus = QVListMenus::installed();
    QVListMenus::Menu which;
    if (!item || !menus || !menus->menuOfItem(item, &which))
        return false;
    // Only the list shown acts, and only with its duplicates in front.
    if (!dupesTabIsSelected())
        return false;
    const int tag = item->data().toInt();
    switch (which) {
    case QVListMenus::Menu::View:
        return tag == ViewColumnsTag && m_headerCntrl;
    case QVListMenus::Menu::Result:
        if (!m_menusFlag)
            return false;
        return tag != ResultMarkTag || hasSelectedItemsForMenu();
    case QVListMenus::Menu::File:
        return m_menusFlag && hasSelectedItemsForMenu();
    }
    return false;
}

// Touches only the items that point at this list, so a selection change in a list that has let its
// items go cannot grey those of the list shown.
void QVResultListCntrl::updateMenuItemsEnabled()
{
    for (const auto &[item, list] : menuTargets())
        if (list == this)
            const_cast<QAction *>(item)->setEnabled(validateMenuItem(item));
}

void QVResultListCntrl::menuItemAction(QAction *item)
{
    const std::shared_ptr<QVListMenus> menus = QVListMenus::installed();
    QVListMenus::Menu which;
    // Checked again here: a shortcut may fire without the menu opening.
    if (!menus || !menus->menuOfItem(item, &which) || !validateMenuItem(item))
        return;
    const int tag = item->data().toInt();
    switch (which) {
    case QVListMenus::Menu::File:
        // The File menu has tags of its own, translated here to the contextual ones. Whatever is
        // not the reveal tag opens the items.
        contextMenuAction(tag == FileRevealTag ? RevealTag : OpenTag, selectedItemsForMenu());
        break;
    case QVListMenus::Menu::Result:
        if (tag == ResultMarkTag)
            markMenuItemAction();
        break; // remove: the pane's button does it
    case QVListMenus::Menu::View:
        if (m_headerCntrl && m_tableView)
            QVColumnsWindowCntrl::sharedControl()->showWindow({m_tableView->window(), m_headerCntrl.get(), m_tableView});
        break;
    }
}

// For three items: none marked gives the mark title, all three the unmark title, and one or two
// the mixed title. No items give an empty string, which the caller takes as no change.
QString QVResultListCntrl::markedMenuItemTitle(const std::vector<QVFoundItemPtr> &items)
{
    if (items.empty())
        return QString();
    const auto marked =
        std::count_if(items.begin(), items.end(), [](const QVFoundItemPtr &item) { return item->isMarked(); });
    QLatin1String key("mark_item");
    if (marked == qsizetype(items.size()))
        key = QLatin1String("unmark_item");
    else if (marked > 0)
        key = QLatin1String("unmark_unmark_item");
    return platform::localizedString(key);
}

// Runs as the Result menu opens, for the list that the mark item points at. Counting the marks is
// left to this moment, as it reads each selected item.
void QVResultListCntrl::resultMenuNeedsUpdate()
{
    const std::shared_ptr<QVListMenus> menus = QVListMenus::installed();
    QAction *item = menus ? menus->itemWithTag(QVListMenus::Menu::Result, ResultMarkTag) : nullptr;
    if (!item)
        return;
    // With no rows the title is left as it was.
    const QString title = markedMenuItemTitle(selectedItemsForMenu());
    if (!title.isEmpty())
        item->setText(title);
    updateMenuItemsEnabled();
}

// Each item is flipped by itself, not set to a common state: of three items with one marked, two
// are marked afterwards. If the result controller is gone no mark is touched, since it could be
// neither reported nor written.
void QVResultListCntrl::markMenuItemAction()
{
    const std::vector<QVFoundItemPtr> items = selectedItemsForMenu();
    const std::shared_ptr<QVResultCntrl> cntrl = m_resultCntrl.lock();
    if (items.empty() || !cntrl)
        return;
    for (const QVFoundItemPtr &item : items) {
        item->setIsMarked(!item->isMarked());
        cntrl->markItem(item);
    }
    // The table is refreshed and the marks are written once after the loop, not once per item.
    updateTableView();
    cntrl->writeMarkedInfo();
}

// ---- Observers ------------------------------------------------------------------

void QVResultListCntrl::registerMenuObservers()
{
    // The list must already be owned by a shared pointer, or weak_from_this gives an empty one and
    // the notices would do nothing. The table needs its selection model by now too, since the
    // connection below is made to the model it has at this moment.
    platform::NotificationCenter &center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<QVResultListCntrl> weak = weak_from_this();
    // The first argument only carries the notice type. A missing widget is skipped, and the
    // widget's address limits each observer to notices posted for that widget.
    const auto observe = [&]<class Notice>(Notice, const QWidget *object, void (QVResultListCntrl::*handler)()) {
        if (!object)
            return;
        m_menuObservers.push_back(center.observe<Notice>(platform::NotificationObject(static_cast<const void *>(object)),
                                                         [weak, handler](const Notice &) {
                                                             // Posted on the main thread; the handlers touch widgets.
                                                             platform::runOnMainAndWait([&] {
                                                                 // Locked inside the main thread call, so the list is
                                                                 // held for the whole handler and a list already
                                                                 // destroyed is passed over.
                                                                 if (const auto self = weak.lock())
                                                                     (self.get()->*handler)();
                                                             });
                                                         }));
    };
    using namespace resultlistkeys;
    observe(SplitViewDidCollapse{}, m_resultSplitView, &QVResultListCntrl::splitViewDidCollapse);
    observe(SplitViewDidUncollapse{}, m_resultSplitView, &QVResultListCntrl::splitViewDidUncollapse);
    observe(SuperviewWillHide{}, m_mainDupesView, &QVResultListCntrl::superviewWillHide);
    observe(SuperviewDidUnhide{}, m_mainDupesView, &QVResultListCntrl::superviewDidUnhide);
    observe(SuperviewDidHide{}, m_mainDupesView, &QVResultListCntrl::superviewDidHide);
    if (m_tableView && m_tableView->selectionModel())
        connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { updateMenuItemsEnabled(); });
    if (auto *tabs = qobject_cast<QTabWidget *>(m_tabContentView.data()))
        connect(tabs, &QTabWidget::currentChanged, this, [this] { updateMenuItemsEnabled(); });
}

// The previewed items are dropped only when the Quick Look panel is not open, so an open panel
// keeps what it shows while the pane is collapsed.
void QVResultListCntrl::splitViewDidCollapse()
{
    if (!m_previewTarget)
        return;
    if (!m_previewTarget->qlPanelIsVisible())
        m_previewTarget->showPreviewWithArray({});
    m_previewTarget->setSplitViewIsCollapsed(true);
}

// The collapsed state is cleared first, so that the preview is prepared for a pane in sight.
void QVResultListCntrl::splitViewDidUncollapse()
{
    if (m_previewTarget)
        m_previewTarget->setSplitViewIsCollapsed(false);
    prepareToShowPreview();
}

// Empties the preview whether or not the panel is open, unlike a collapse of the split view.
void QVResultListCntrl::superviewWillHide()
{
    if (m_previewTarget)
        m_previewTarget->showPreviewWithArray({});
}

void QVResultListCntrl::superviewDidUnhide()
{
    prepareToShowPreview();
    // The column chooser follows the duplicates view in sight, of a source
    // switched on.
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    // With the source missing or switched off this lets the item go, if this list held it, instead
    // of taking it.
    if (const std::shared_ptr<QVListMenus> menus = QVListMenus::installed())
        setMenuItemTarget(menus->itemWithTag(QVListMenus::Menu::View, ViewColumnsTag), source && source->switchIsOn());
}

// Another list that has already taken the item keeps it, as setMenuItemTarget clears only this
// list's own hold.
void QVResultListCntrl::superviewDidHide()
{
    if (const std::shared_ptr<QVListMenus> menus = QVListMenus::installed())
        setMenuItemTarget(menus->itemWithTag(QVListMenus::Menu::View, ViewColumnsTag), false);
}
