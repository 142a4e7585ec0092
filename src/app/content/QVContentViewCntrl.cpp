/*
 * Builds and runs the content pane for one source item: a tab strip over a settings page and a
 * duplicates page with its mark band, result list, preview and overlays. loadView creates the
 * widgets first and then hands them to the settings, result and preview controllers, which do the
 * work behind the buttons. Changes in the source record, the user defaults and the notification
 * centre come back as callbacks that may start on another thread, so they hold the pane weakly and
 * hop to the main thread. Actions go the other way, to the result controller or as notifications
 * keyed by the record or a widget. One pane at a time is registered as the shown one, and the
 * shared Quick Look menu item and panel act on that pane. viewDidUnhide and viewWillHide must
 * therefore bracket the time a pane is on screen.
 */
#include "app/content/QVContentViewCntrl.h"

#include "app/commercial/QVBuyBrindleCntrl.h"
#include "app/content/QVContentAppDelegate.h"
#include "app/content/QVContentKeys.h"
#include "app/content/QVQuickLookPanel.h"
#include "app/content/QVRemovalUndoTarget.h"
#include "app/settings/QVSettingsCntrl.h"
#include "app/tabs/QVTabItemView.h"
#include "app/tabs/QVTabKeys.h"
#include "app/tabs/QVTabsView.h"
#include "library/QVNumberUtilities.h"
#include "library/interface/QVFlowLayout.h"
#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"
#include "platform/undo/UndoManager.h"
#include "results/QVResultCntrl.h"
#include "results/export/QVSaveResult.h"
#include "results/preview/QVFoundItemPreviewCntrl.h"
#include "results/preview/QVPreviewKeys.h"
#include "results/list/QVDupesView.h"
#include "results/list/QVNoDupesViewCntrl.h"
#include "results/list/QVResultBackView.h"
#include "results/list/QVResultListKeys.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "results/list/QVWorkingProgressView.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Defaults key of the array from which loadView creates the tabs.
constexpr QLatin1String kTabsSettings{"tabs_settings"};

// The mark menu: tag -> title key, in menu order, and the tooltips by tag.
struct MarkItem
{
    // Stored as the item's user data, so a choice is identified by this number and not by its row
    // or its translated title.
    qint64 tag;
    const char *title;
};
// Tags 7 and 8 have enabling rules of their own in markMenuItemIsEnabled, so renumbering an entry
// here means changing that method and the tooltip table as well.
constexpr MarkItem kMarkItems[] = {{1, "mark_item_default"},    {2, "mark_item_oldest"},   {3, "mark_item_newest"},
                                   {4, "mark_item_last_added"}, {5, "mark_item_location"}, {6, "mark_item_random"},
                                   {7, "mark_item_selected"},   {8, "mark_item_hidden"},   {9, "mark_item_swap"},
                                   {10, "mark_item_unmark"}};
// Tags 7 and 10 have no entry and so get no tooltip. The order is free, because
// addToolTipsToMarkMenu looks items up by tag.
constexpr MarkItem kMarkTooltips[] = {{1, "mark_default_tip"},    {2, "mark_oldest_tip"},      {3, "mark_newest_tip"},
                                      {4, "mark_last_added_tip"}, {5, "mark_by_location_tip"}, {6, "mark_random_tip"},
                                      {8, "mark_hidden_tip"},     {9, "mark_swap_tip"}};

// The mark pop-up validates its items as it opens, as a menu would.
class MarkPopUpButton : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // May stay empty, in which case the pop-up opens with its items as they were.
    std::function<void()> aboutToShow;

    // QComboBox calls this virtual when the list is to open, by mouse or by keyboard, so one
    // override covers both.
    void showPopup() override
    {
        // Runs before the base call so that the list already appears with the current enabled
        // states.
        if (aboutToShow)
            aboutToShow();
        QComboBox::showPopup();
    }
};

// The parameter type fixes what the variant holds: a QObject pointer, whatever widget class was
// passed in. A reader has to take it out as QObject and cast down.
QVariant objectVariant(QObject *object)
{
    return QVariant::fromValue(object);
}

// Gives the first action with the tag, or null when the menu is null or has no match. Submenus are
// not searched.
QAction *actionWithTag(const QMenu *menu, int tag)
{
    if (!menu)
        return nullptr;
    // The validity test matters for tag 0: an action without data would convert to 0 and match by
    // accident.
    for (QAction *action : menu->actions())
        if (action->data().isValid() && action->data().toInt() == tag)
            return action;
    return nullptr;
}

// Shared by all panes, since they share one File menu. It turns true only once a File menu has
// been found, so a pane made before the menus leaves the work to a later call.
bool quickLookPrepared = false;
// Weak, so that being the shown pane does not keep a pane alive; once the pane is destroyed the
// slot simply locks to null.
std::weak_ptr<QVContentViewCntrl> &shownPaneSlot()
{
    static std::weak_ptr<QVContentViewCntrl> pane;
    return pane;
}

platform::NotificationCenter &center()
{
    return platform::NotificationCenter::defaultCenter();
}

} // namespace

// The pane has to be owned by a shared_ptr, because loadView uses shared_from_this and the
// callbacks rely on weak_from_this.
std::shared_ptr<QVContentViewCntrl> QVContentViewCntrl::make()
{
    return std::make_shared<QVContentViewCntrl>(PrivateTag{});
}

QVContentViewCntrl::QVContentViewCntrl(PrivateTag)
{
}

QVContentViewCntrl::~QVContentViewCntrl()
{
    // The record is held weakly and may be gone already, and its observer list with it; only a
    // living one needs its tokens handed back.
    if (const std::shared_ptr<QVSourceItem> record = m_sourceItem.lock())
        for (const platform::ObserverToken &token : m_recordObservers)
            record->removeObserver(token);
    center().removeObserver(this);
    if (m_defaultsObserver)
        platform::standardUserDefaults().removeObserver(m_defaultsObserver);
    // Runs while the widgets still exist, because it posts a notice keyed by the duplicates view.
    // The shown-pane slot no longer locks at this point, as the last owner is gone, so what counts
    // here is the menu connection and the notice.
    if (m_view)
        viewWillHide();
    // The mark undo acts on this pane's list; the removal undo stays (its
    // target is the restore controller).
    if (m_resultCntrl)
        m_resultCntrl->cleanUndo();
    m_preview.reset(); // before the widgets it watches
    m_resultCntrl.reset();
    m_settingsCntrl.reset();
    // Deleting the root widget takes its child widgets along. The pointer reads null if a parent
    // window has destroyed the view first, and deleting null does nothing.
    delete m_view.data();
}

// Null when no pane is shown, so callers have to test the result.
std::shared_ptr<QVContentViewCntrl> QVContentViewCntrl::shownPane()
{
    return shownPaneSlot().lock();
}

// Clears the flag but not the menu: a later prepareQuickLook still recognises an already extended
// File menu by its separator tag and adds nothing twice.
void QVContentViewCntrl::resetQuickLookPreparationForTesting()
{
    quickLookPrepared = false;
}

// Call this before loadView, which binds the controllers and the observers to the record it finds
// at that time. The record is kept without owning it.
void QVContentViewCntrl::setSourceItem(const std::shared_ptr<QVSourceItem> &sourceItem)
{
    m_sourceItem = sourceItem;
}

// The cast comes first because a base class part can lie at another address than the whole object.
// Code that compares this identity must go through the same base.
const void *QVContentViewCntrl::appAvailabilityObject() const
{
    return static_cast<const QVResultContentPane *>(this);
}

// Builds once; later calls return the same widget. The pane must already be owned by a shared_ptr,
// or shared_from_this in makeControllers throws.
QWidget *QVContentViewCntrl::loadView()
{
    if (m_view)
        return m_view;
    buildViews();
    // Construction, in order: tabs, Quick Look, settings, result controller,
    // observation, notices, the first presentation, the head field and tooltips.
    m_tabsView->setSuperviewCntrl(this);
    m_tabsView->createTabsWithTabInfo(platform::standardUserDefaults().arrayForKey(kTabsSettings));
    // A tag without a page leaves the page QTabWidget chose itself, which is the first one added:
    // settings.
    if (QWidget *page = pageOfTag(m_tabsView->currSelectedTag()))
        m_tabContentView->setCurrentWidget(page);
    prepareQuickLook();
    makeControllers();
    observeSourceItem();
    registerNotifications();
    scheduleAccessoryViews();
    scheduleProgressView();
    m_headInfoTextFld->clear();
    m_headInfoTextFld->hide();
    addToolTipsToMarkMenu();
    chainTabsFocus();
    return m_view;
}

// Links neighbours in pairs: with tabs A, B and C it sets A before B and B before C, and then
// hangs the current page behind C.
void QVContentViewCntrl::chainTabsFocus()
{
    // Tab reaches the tabs, then the page they show, as they stand on screen.
    // Done again whenever a page shows: the pane moved into its window, and a
    // page built when first shown, joined the window's chain elsewhere.
    if (!m_tabsView || !m_tabContentView)
        return;
    // The last tab that really exists. Keys without a tab are skipped without breaking the chain,
    // and it stays null if there are no tabs at all.
    QWidget *previous = nullptr;
    for (int tag : m_tabsView->allOrderedTabsKeys()) {
        QWidget *tab = m_tabsView->tabWithTag(tag);
        if (previous && tab)
            QWidget::setTabOrder(previous, tab);
        if (tab)
            previous = tab;
    }
    if (previous && m_tabContentView->currentWidget())
        QVInterfaceUtilities::chainFocusAfter(previous, m_tabContentView->currentWidget());
}

void QVContentViewCntrl::buildViews()
{
    // Created without a parent: the caller places it in a window, and the destructor deletes it.
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("contentPane"));
    m_view->setMinimumSize(500, 300);
    auto *outer = new QVBoxLayout(m_view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_tabsView = new QVTabsView(m_view);
    outer->addWidget(m_tabsView);

    m_tabContentView = new QTabWidget(m_view);
    m_tabContentView->tabBar()->hide();
    // The tab bar above chooses the page; the hidden bar is no stop of Tab.
    m_tabContentView->setFocusPolicy(Qt::NoFocus);
    m_tabContentView->tabBar()->setFocusPolicy(Qt::NoFocus);
    m_tabContentView->setDocumentMode(true);
    outer->addWidget(m_tabContentView, 1);

    m_settingsTableView = new QWidget;
    // The object name is the tag in decimal, and pageOfTag finds the page by exactly this text.
    // Renaming a page cuts it off from its tab.
    m_settingsTableView->setObjectName(QString::number(kSettingsTabTag));
    m_tabContentView->addTab(m_settingsTableView, QString());

    m_mainDupesView = new QVDupesView;
    m_mainDupesView->setObjectName(QString::number(kDupesTabTag));
    m_tabContentView->addTab(m_mainDupesView, QString());
    m_mainDupesView->setTabView(m_tabContentView);
    auto *dupes = new QVBoxLayout(m_mainDupesView);
    dupes->setContentsMargins(0, 0, 0, 0);
    dupes->setSpacing(0);
    m_mainResultView = new QWidget(m_mainDupesView);
    auto *result = new QVBoxLayout(m_mainResultView);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(0);
    dupes->addWidget(m_mainResultView);

    // The band above the list.
    // Its controls wrap onto a second row where one row would cut their
    // titles (a narrow window, a large font).
    m_headerView = new QWidget(m_mainResultView);
    auto *header = new QVFlowLayout(m_headerView);
    header->setContentsMargins(8, 4, 8, 4);
    header->setSpacing(6);
    auto *markBtn = new MarkPopUpButton(m_headerView);
    // The button is a descendant of m_view, which the destructor deletes, so the captured pane
    // outlives this callback.
    markBtn->aboutToShow = [this] { validateMarkMenu(); };
    m_markPopUpBtn = markBtn;
    m_markPopUpBtn->setAccessibleName(platform::localizedString(QStringLiteral("mark_menu_name")));
    // The tag goes in as user data under Qt::UserRole, the role from which validateMarkMenu,
    // addToolTipsToMarkMenu and markAction read it back.
    for (const MarkItem &item : kMarkItems)
        m_markPopUpBtn->addItem(platform::localizedString(QLatin1String(item.title)), item.tag);
    // The activated signal comes from user choices only and also when the current item is chosen
    // again, so the same mark can be applied twice in a row and setting the index in code starts
    // nothing.
    connect(m_markPopUpBtn, &QComboBox::activated, this, [this] { markAction(); });
    m_showDupesBtn = new QPushButton(platform::localizedString(QStringLiteral("show_hidden_dupes_toggle")), m_headerView);
    m_showDupesBtn->setCheckable(true);
    m_showDupesBtn->setAccessibleName(m_showDupesBtn->text());
    // The picture the help text shows for this toggle.
    m_showDupesBtn->setIcon(QIcon(QVImageCatalog::imageOrPlaceholderNamed(QStringLiteral("show_dupes"), QSize(16, 16))));
    connect(m_showDupesBtn, &QPushButton::clicked, this, [this] { showHiddenDidClick(m_showDupesBtn); });
    m_infoBtn = new QToolButton(m_headerView);
    m_infoBtn->setText(QStringLiteral("?"));
    m_infoBtn->setIcon(QVImageCatalog::templateIconNamed(QStringLiteral("info_14")));
    m_infoBtn->setAccessibleName(platform::localizedString(QStringLiteral("help_button_name")));
    connect(m_infoBtn, &QToolButton::clicked, this, [this] { infoAction(); });
    m_toggleMarkedBtn =
        new QPushButton(platform::localizedString(QStringLiteral("toggle_visibility_marked")), m_headerView);
    m_toggleMarkedBtn->setAccessibleName(m_toggleMarkedBtn->text());
    connect(m_toggleMarkedBtn, &QPushButton::clicked, this, [this] { toggleVisibilityMarkedAction(); });
    m_headInfoTextFld = new QLabel(m_headerView);
    m_headInfoTextFld->setTextFormat(Qt::PlainText);
    // Their texts are their accessible names; a fixed name would hide them.
    m_headInfoTextFld->setAccessibleDescription(QStringLiteral("Message"));
    m_pieInfoTextFld = new QLabel(m_headerView);
    m_pieInfoTextFld->setTextFormat(Qt::PlainText);
    m_pieInfoTextFld->setAccessibleDescription(QStringLiteral("Marked copies"));
    m_resultSpinner = new QProgressBar(m_headerView);
    // An empty range turns the bar into a busy indicator with no percentage.
    m_resultSpinner->setRange(0, 0);
    m_resultSpinner->setTextVisible(false);
    m_resultSpinner->setMaximumWidth(60);
    m_resultSpinner->setAccessibleName(QStringLiteral("Working"));
    m_resultSpinner->hide();
    m_removeDupesBtn = new QPushButton(platform::localizedString(QStringLiteral("remove_dupes_button")), m_headerView);
    m_removeDupesBtn->setAccessibleName(m_removeDupesBtn->text());
    connect(m_removeDupesBtn, &QPushButton::clicked, this, [this] { removeDuplicateAction(); });
    m_brindleBtn = new QPushButton(platform::localizedString(QStringLiteral("export_to_brindle_button")), m_headerView);
    m_brindleBtn->setObjectName(QStringLiteral("brindleBtn"));
    m_brindleBtn->setAccessibleName(m_brindleBtn->text());
    connect(m_brindleBtn, &QPushButton::clicked, this, [this] { manageInBrindleAction(m_brindleBtn); });
    header->addWidget(m_markPopUpBtn);
    header->addWidget(m_showDupesBtn);
    header->addWidget(m_infoBtn);
    header->addWidget(m_toggleMarkedBtn);
    header->addWidget(m_headInfoTextFld);
    header->setStretchWidget(m_headInfoTextFld);
    header->addWidget(m_resultSpinner);
    header->addWidget(m_pieInfoTextFld);
    header->addWidget(m_brindleBtn);
    header->addWidget(m_removeDupesBtn);
    // Tab follows the band's order: the Brindle button stands before Remove.
    QWidget::setTabOrder(m_toggleMarkedBtn, m_brindleBtn);
    QWidget::setTabOrder(m_brindleBtn, m_removeDupesBtn);
    result->addWidget(m_headerView);

    // The list and its preview; only the preview collapses.
    m_resultSplitView = new QSplitter(Qt::Horizontal, m_mainResultView);
    m_resultTableView = new QVResultTableView(m_resultSplitView);
    m_resultTableView->setAccessibleName(platform::localizedString(QStringLiteral("result_table_name")));
    // The preview column: the cards, and over them the view shown while
    // nothing is selected (both in one cell: the later lies on top).
    auto *previewColumn = new QWidget(m_resultSplitView);
    m_previewColumn = previewColumn;
    // Shown beside the list at first; dragging the divider past it collapses it.
    previewColumn->setMinimumWidth(200);
    auto *preview = new QGridLayout(previewColumn);
    preview->setContentsMargins(0, 0, 0, 0);
    m_collectionPreview = new QScrollArea(previewColumn);
    m_collectionPreview->setAccessibleName(QStringLiteral("Preview"));
    m_collectionPreview->setFrameShape(QFrame::NoFrame);
    // It follows the list's selection: no stop of Tab of its own.
    m_collectionPreview->setFocusPolicy(Qt::NoFocus);
    preview->addWidget(m_collectionPreview, 0, 0);
    m_emptyPreviewView = new QWidget(previewColumn);
    auto *emptyLayout = new QVBoxLayout(m_emptyPreviewView);
    auto *emptyText = new QLabel(platform::localizedString(QStringLiteral("no_file_selected")), m_emptyPreviewView);
    emptyText->setTextFormat(Qt::PlainText);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    preview->addWidget(m_emptyPreviewView, 0, 0);
    // These two calls fix the order inside the splitter: the list is index 0 and the preview index
    // 1. The collapsible flags, the stretch factors and the reads of sizes()[1] depend on it.
    m_resultSplitView->addWidget(m_resultTableView);
    m_resultSplitView->addWidget(previewColumn);
    m_resultSplitView->setCollapsible(0, false);
    m_resultSplitView->setCollapsible(1, true);
    m_resultSplitView->setStretchFactor(0, 3);
    m_resultSplitView->setStretchFactor(1, 1);
    m_resultSplitView->setHandleWidth(1);
    // QSplitter emits this for a moved handle and not for setSizes, so the collapsing done by
    // fitPreviewToRoom does not clear its own flag here.
    connect(m_resultSplitView, &QSplitter::splitterMoved, this, [this] {
        m_collapsedForRoom = false; // the user's own choice from now on
        splitViewDidResize();
    });
    m_resultSplitView->installEventFilter(this);
    // The columns are laid out after the pane: their room is known then.
    connect(m_resultTableView->horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { fitPreviewToRoom(); });
    previewColumn->installEventFilter(this);
    result->addWidget(m_resultSplitView, 1);

    // The no-duplicates view, in the list's place when it is not wanted.
    m_noDupesView = new QWidget(m_mainResultView);
    m_noDupesView->setObjectName(QStringLiteral("noDupesView"));
    // The address passed here is the same one under which registerNotifications listens for
    // ShowHiddenBtnDidClick.
    m_noDupesCntrl = new QVNoDupesViewCntrl(m_noDupesView, static_cast<const void *>(this), this);
    m_noDupesView->hide();
    result->addWidget(m_noDupesView, 1);

    // The overlays float above the duplicates tab's contents.
    m_vibrantView = new QWidget(m_mainDupesView);
    m_vibrantView->setObjectName(QStringLiteral("vibrantView"));
    m_vibrantView->setAutoFillBackground(true);
    QPalette backing = m_vibrantView->palette();
    QColor veil = backing.color(QPalette::Window);
    // An alpha of 200 out of 255 makes the veil about 78 percent opaque, so the list still shows
    // through faintly.
    veil.setAlpha(200);
    backing.setColor(QPalette::Window, veil);
    m_vibrantView->setPalette(backing);
    m_vibrantView->hide();
    auto *message = new QLabel(platform::localizedString(QStringLiteral("not_watching_info")));
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setAccessibleName(message->text());
    m_notWatchingView = message;
    m_notWatchingView->setParent(m_mainDupesView);
    m_notWatchingView->setObjectName(QStringLiteral("notWatchingView"));
    m_notWatchingView->hide();
    m_workingProgressView = new QVWorkingProgressView(m_mainDupesView);
    m_workingProgressView->hide();
    // The overlays are in no layout, so nothing resizes them with the tab; eventFilter does it
    // from the events of this view and of the splitter.
    m_mainDupesView->installEventFilter(this);
    m_mainResultView->installEventFilter(this);

    // Fires once per start to empty the head message. Starting it again while it runs begins the
    // interval anew, so a newer message gets its full time.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kHeadMessageMs);
    connect(m_timer, &QTimer::timeout, this, [this] { emptyInfoField(); });
}

// Only watches: the work happens on the side and the base result is returned, so the widgets still
// receive their events.
bool QVContentViewCntrl::eventFilter(QObject *watched, QEvent *event)
{
    // The "did resize subviews" notice: a splitter not laid out yet (a pane
    // made hidden) reports the preview at width 0, and lays its columns out
    // without resizing itself when shown; a collapsed column is only moved
    // out of sight. So the column's own moves and resizes count too.
    if (watched == m_previewColumn && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        splitViewDidResize();
    if (watched == m_resultSplitView && event->type() == QEvent::Show)
        fitPreviewToRoom();
    // The busy overlay lies on the list's area, which is laid out only once
    // the tab is shown: it follows the list.
    if (watched == m_resultSplitView
        && (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize))
        layoutNotWatchingViews();
    if (event->type() == QEvent::Resize) {
        if (watched == m_resultSplitView) {
            // Fit first, report second: the fit may collapse or reopen the preview, and
            // splitViewDidResize should then see the final sizes.
            fitPreviewToRoom();
            splitViewDidResize();
        } else if (watched == m_mainDupesView)
            layoutNotWatchingViews();
        else if (watched == m_mainResultView)
            layoutBrindleView();
    }
    return QObject::eventFilter(watched, event);
}

void QVContentViewCntrl::layoutNotWatchingViews()
{
    // From the top of the tab down to the bottom of the no-duplicates area,
    // which is the list's area too.
    const QRect area(0, 0, m_mainDupesView->width(), m_mainDupesView->height());
    m_vibrantView->setGeometry(area);
    m_notWatchingView->setGeometry(area);
    // isHidden tells whether the widget itself was hidden, not whether it is on screen. That gives
    // the right choice even while another tab covers this page, when isVisible would be false for
    // both.
    const QWidget *list = m_resultSplitView->isHidden() ? m_noDupesView : m_resultSplitView;
    const QRect listArea(list->mapTo(m_mainDupesView, QPoint(0, 0)), list->size());
    // Before the first layout the list may have no size. The overlay then takes the whole tab and
    // is corrected by the next resize.
    m_workingProgressView->setGeometry(listArea.isValid() && !listArea.isEmpty() ? listArea : area);
}

// Needs the widgets from buildViews, whose pointers go into the dictionaries. The result
// controller comes before the preview, which is built on its list.
void QVContentViewCntrl::makeControllers()
{
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    m_settingsCntrl =
        QVSettingsCntrl::initWithDictionary({{QStringLiteral("sourceItem"), platform::variantFromPointer(record)},
                                             {QStringLiteral("contentCntrl"), objectVariant(this)},
                                             {QStringLiteral("tabView"), objectVariant(m_settingsTableView)},
                                             {QStringLiteral("tableView"), objectVariant(m_settingsTableView)}});
    // Passed as the interface type, so that the variant holds a pointer to QVResultContentPane and
    // not to this class.
    const std::shared_ptr<QVResultContentPane> asPane = std::static_pointer_cast<QVResultContentPane>(shared_from_this());
    m_resultCntrl = QVResultCntrl::initWithDictionary(
        {{QString(QVResultCntrl::kSourceItem), platform::variantFromPointer(record)},
         {QString(QVResultCntrl::kContentCntrl), platform::variantFromPointer(asPane)},
         {QString(QVResultCntrl::kTabView), objectVariant(m_settingsTableView)},
         {QString(QVResultCntrl::kTableView), objectVariant(m_resultTableView)},
         {QString(QVResultCntrl::kSpinner), objectVariant(m_resultSpinner)},
         {QStringLiteral("resultSplitView"), objectVariant(m_resultSplitView)},
         {QString(QVResultCntrl::kMarkMenu), objectVariant(m_markPopUpBtn)},
         {QString(QVResultCntrl::kPieInfoTextFld), objectVariant(m_pieInfoTextFld)},
         {QString(QVResultCntrl::kHeadInfoTextFld), objectVariant(m_headInfoTextFld)},
         {QStringLiteral("tabContentView"), objectVariant(m_tabContentView)},
         {QStringLiteral("collectionPreview"), objectVariant(m_collectionPreview)},
         {QStringLiteral("emptyPreviewView"), objectVariant(m_emptyPreviewView)},
         {QString(QVResultCntrl::kRemoveDupesBtn), objectVariant(m_removeDupesBtn)},
         {QStringLiteral("mainDupesView"), objectVariant(m_mainDupesView)},
         {QString(QVResultCntrl::kMainWindowViewCntrl), objectVariant(m_mainWindowViewCntrl.data())}});
    // The preview follows the list's selection; without a list (tests) there is none.
    if (const auto list =
            std::dynamic_pointer_cast<QVResultListCntrl>(m_resultCntrl ? m_resultCntrl->listCntrl() : nullptr))
        m_preview = QVFoundItemPreviewCntrl::previewForList(list, m_collectionPreview, m_emptyPreviewView, record);
}

// Called once, from loadView. The tokens are collected so that the destructor can hand them back
// to the record; without a record nothing is watched, the defaults key included.
void QVContentViewCntrl::observeSourceItem()
{
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    if (!record)
        return;
    // Callbacks run on the changing thread: they only mark work as due and
    // reach the pane on the main thread, where it lives and dies.
    const std::weak_ptr<QVContentViewCntrl> weak = weak_from_this();
    // The callbacks share ownership of this state, so one that runs late still finds it valid
    // after the pane has gone.
    const std::shared_ptr<Pending> pending = m_pending;
    // The last argument of queueEvaluation picks the work: true for the accessory views, false for
    // the progress view.
    const auto accessory = [weak, pending](const platform::KeyValueObserving::Change &) {
        queueEvaluation(weak, pending, true);
    };
    const auto progress = [weak, pending](const platform::KeyValueObserving::Change &) {
        queueEvaluation(weak, pending, false);
    };
    // The switch has two effects: the accessory views become due, and the no-duplicates variable
    // is assigned on the main thread.
    m_recordObservers.push_back(record->addObserver(
        QStringLiteral("switchIsOn"),
        [weak, accessory](const platform::KeyValueObserving::Change &change) {
            accessory(change);
            // The weak pointer is locked inside the block and not before it, because the pane may
            // be destroyed between queueing and running.
            platform::runOnMain([weak] {
                if (const auto self = weak.lock())
                    self->assignNoDupesVariable();
            });
        },
        this));
    m_recordObservers.push_back(record->addObserver(QStringLiteral("dupesCount"), accessory, this));
    m_recordObservers.push_back(record->addObserver(QStringLiteral("folderIsMissing"), accessory, this));
    m_recordObservers.push_back(record->addObserver(QStringLiteral("allItemsShownCount"), progress, this));
    m_recordObservers.push_back(record->addObserver(QStringLiteral("isLoadingStored"), progress, this));
    m_recordObservers.push_back(record->addObserver(
        QStringLiteral("toggleVisibilityIsWorking"),
        [weak](const platform::KeyValueObserving::Change &) {
            const auto run = [weak] {
                if (const auto self = weak.lock())
                    self->showMarkingHiddenInfo();
            };
            // On the main thread it runs at once, so the marking message is up to date before the
            // code that changed the property goes on.
            if (platform::isMainThread())
                run();
            else
                platform::runOnMain(run);
        },
        this));
    // The defaults key belongs to no record, so it has a token of its own. It feeds the same
    // accessory path with an empty change, since that lambda ignores its argument.
    m_defaultsObserver = platform::standardUserDefaults().addObserver(sourcekeys::kShowResultWhenPaused,
                                                                      [accessory](const QString &) { accessory({}); });
}

// The object given to each observe call narrows it to one sender: this pane, its preview area or
// its record. Without that, a second open pane would react to the notices of the first.
void QVContentViewCntrl::registerNotifications()
{
    const std::weak_ptr<QVContentViewCntrl> weak = weak_from_this();
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    m_observers.push_back(center().observe<resultlistkeys::ShowHiddenBtnDidClick>(
        platform::NotificationObject(static_cast<const void *>(this)),
        [this](const resultlistkeys::ShowHiddenBtnDidClick &notice) { showHiddenBtnDidClick(notice); }, this));
    m_observers.push_back(center().observe<previewkeys::SelectionDidChange>(
        platform::NotificationObject(static_cast<const void *>(m_collectionPreview)),
        [weak](const previewkeys::SelectionDidChange &notice) {
            // The notice is captured by copy because the block may run after the post has returned
            // and the sender's notice is gone.
            const auto run = [weak, notice] {
                if (const auto self = weak.lock())
                    self->selectionDidChange(notice);
            };
            if (platform::isMainThread())
                run();
            else
                platform::runOnMain(run);
        },
        this));
    // Without a record there is no sender to key on, so the removal undo is not observed.
    if (record)
        m_observers.push_back(center().observe<RegisterRemovedUndo>(
            platform::NotificationObject(static_cast<const void *>(record.get())),
            [weak](const RegisterRemovedUndo &notice) {
                // The removal thread: the pane is reached on the main thread only.
                platform::runOnMain([weak, notice] {
                    if (const auto self = weak.lock())
                        self->registerRemovedUndoOnMain(notice);
                });
            },
            this));
}

void QVContentViewCntrl::loadSavedDupes()
{
    // Does nothing before loadView, which creates the result controller.
    if (m_resultCntrl)
        m_resultCntrl->loadSavedDupes();
}

void QVContentViewCntrl::setIsLoadingItemsToShow(bool loading)
{
    // Read by the list rule; starts nothing by itself.
    m_isLoadingItemsToShow = loading;
}

void QVContentViewCntrl::setIsLoadingHiddenItems(bool loading)
{
    m_isLoadingHiddenItems = loading;
    // Addressed to the back view of this pane's no-duplicates controller. Before buildViews there
    // is no such view; the flag is stored all the same.
    if (m_noDupesCntrl)
        center().post(platform::NotificationObject(static_cast<const void *>(m_noDupesCntrl->backView())),
                      resultlistkeys::LoadingHiddenisWorking{loading});
}

void QVContentViewCntrl::setPartialAppSupportedItemsCount(quint64 count)
{
    m_partialAppSupportedItemsCount = count;
    // The accessory views are scheduled on every call, also when the count is unchanged.
    scheduleAccessoryViews();
}

// ---- Tabs -------------------------------------------------------------------------

QWidget *QVContentViewCntrl::pageOfTag(int tag) const
{
    if (!m_tabContentView)
        return nullptr;
    // Pages carry their tag as object name, so the search does not depend on the page order in the
    // QTabWidget. An unknown tag gives null.
    const QString identifier = QString::number(tag);
    for (int i = 0; i < m_tabContentView->count(); ++i)
        if (m_tabContentView->widget(i)->objectName() == identifier)
            return m_tabContentView->widget(i);
    return nullptr;
}

// Switches the page and then brings the rest in line: focus order, the tab's progress indicator,
// listeners on the record and the published selection. A tag without a page leaves the page as it
// was, but the later steps still run.
void QVContentViewCntrl::showViewWithSelectedTabTag(int tag, QWidget *currentSelectedTab)
{
    if (QWidget *page = pageOfTag(tag))
        m_tabContentView->setCurrentWidget(page);
    chainTabsFocus();
    center().post(platform::NotificationObject(static_cast<const void *>(currentSelectedTab)),
                  tabkeys::StopTabProgressIndicator{});
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    // Posted only for app support records, and for whichever tab was chosen, since the tag is not
    // tested here.
    if (record && record->isAppSupport())
        center().post(platform::NotificationObject(static_cast<const void *>(record.get())),
                      resultkeys::DupesTabDidShow{});
    setSelectionInfo(false);
}

void QVContentViewCntrl::touchTabAction()
{
    // Two-way switch: from settings to duplicates, and from any other tab back to settings.
    m_tabsView->selectTabWithTag(m_tabsView->currSelectedTag() == kSettingsTabTag ? kDupesTabTag : kSettingsTabTag);
}

bool QVContentViewCntrl::isDupesTabSelected() const
{
    // Judges by the page on show, while currentSelectedTabTag asks the tab strip. The two can
    // differ while a switch is under way or when a tag has no page.
    return m_tabContentView && m_tabContentView->currentWidget()
           && m_tabContentView->currentWidget()->objectName() == QString::number(kDupesTabTag);
}

// May be called from any thread. Off the main thread it waits for the answer, so the caller must
// not hold a lock that the main thread needs.
bool QVContentViewCntrl::dupesTabIsSelected() const
{
    if (platform::isMainThread())
        return isDupesTabSelected();
    bool selected = false;
    const std::weak_ptr<const QVContentViewCntrl> weak = weak_from_this();
    // Capturing the local variable by reference works only because this call waits for the block.
    // If the block could not be run, or the pane is gone, the answer is false.
    if (!platform::runOnMainAndWait([&] {
            if (const auto self = weak.lock())
                selected = self->isDupesTabSelected();
        }))
        return false;
    return selected;
}

int QVContentViewCntrl::currentSelectedTabTag() const
{
    // Settings is the answer before the views exist.
    return m_tabsView ? m_tabsView->currSelectedTag() : kSettingsTabTag;
}

void QVContentViewCntrl::selectTabViewWithTag(int tag)
{
    if (m_tabsView)
        m_tabsView->selectTabWithTag(tag);
}

// ---- Host hooks and menus ---------------------------------------------------------

void QVContentViewCntrl::viewWillHide()
{
    // The View menu item is shared between panes. A hidden pane that stayed connected would switch
    // its tabs along with the shown one.
    if (m_viewMenuConnection)
        disconnect(m_viewMenuConnection);
    m_viewMenuConnection = {};
    // Clears the slot only if it still names this pane: when panes are swapped, the new one may
    // have registered before the old one hides.
    if (shownPaneSlot().lock().get() == this)
        shownPaneSlot().reset();
    if (m_mainDupesView)
        center().post(platform::NotificationObject(static_cast<const void *>(m_mainDupesView)),
                      resultlistkeys::SuperviewWillHide{});
}

void QVContentViewCntrl::viewDidUnhide()
{
    // Registered before prepareQuickLook and the menu connection, so that Quick Look commands
    // reach this pane from here on.
    shownPaneSlot() = weak_from_this();
    chainTabsFocus();
    // The menus may have been made after this pane.
    prepareQuickLook();
    // Dropping the earlier connection keeps it to one when this is called twice without a hide
    // between; with two, a single click would call selectTabView twice.
    if (m_viewMenuConnection)
        disconnect(m_viewMenuConnection);
    if (QAction *item = actionWithTag(contentAppDelegate()->viewMenu(), kViewSwitchTabTag))
        m_viewMenuConnection = connect(item, &QAction::triggered, this, [this] { selectTabView(); });
}

void QVContentViewCntrl::updateResultTableView()
{
    // Skipped while another tab is selected, since the rows are not on screen then.
    if (currentSelectedTabTag() == kDupesTabTag && m_resultTableView)
        m_resultTableView->reloadVisibleRows();
}

void QVContentViewCntrl::pauseUndo()
{
    if (m_resultCntrl)
        m_resultCntrl->pauseUndo();
}

void QVContentViewCntrl::restoreUndo()
{
    if (m_resultCntrl)
        m_resultCntrl->restoreUndo();
}

void QVContentViewCntrl::updateMenusWithFlag(bool flag)
{
    if (m_resultCntrl)
        m_resultCntrl->updateMenusWithFlag(flag);
}

// Only the Quick Look item can come out disabled, apart from a null item; what is not ruled on
// here counts as enabled.
bool QVContentViewCntrl::validateMenuItem(QAction *item)
{
    if (!item)
        return false;
    const std::shared_ptr<QVContentAppDelegate> delegate = contentAppDelegate();
    const bool inFileMenu = delegate->fileMenu() && delegate->fileMenu()->actions().contains(item);
    const bool inViewMenu = delegate->viewMenu() && delegate->viewMenu()->actions().contains(item);
    // The menu is checked along with the tag because tags are only looked up within one menu, and
    // an item elsewhere could carry the same number.
    if (inFileMenu && item->data().isValid() && item->data().toInt() == kFileQuickLookTag)
        return isDupesTabSelected() && !delegate->selectedFileName().isEmpty();
    if (inViewMenu) {
        // Validating any item of the View menu refreshes the title of the switch item, which names
        // the tab it leads to: on duplicates it reads as the info item, on settings as the
        // duplicates item.
        if (QAction *switchItem = actionWithTag(delegate->viewMenu(), kViewSwitchTabTag))
            switchItem->setText(platform::localizedString(currentSelectedTabTag() != kSettingsTabTag
                                                              ? QStringLiteral("info_menu_item_name")
                                                              : QStringLiteral("duplicate_menu_item_name")));
        return true;
    }
    return true;
}

// The single rule for the mark menu, used when it opens and again when an item is chosen. Nothing
// is enabled off the duplicates tab; there, tag 8 needs accepted duplicates to be showing and tag
// 7 needs selected rows.
bool QVContentViewCntrl::markMenuItemIsEnabled(qint64 tag) const
{
    if (!isDupesTabSelected())
        return false;
    if (tag == 8) {
        const std::shared_ptr<QVSourceItem> record = sourceItem();
        return record && record->showAcceptedDupes();
    }
    if (tag == 7)
        return m_resultTableView && m_resultTableView->hasSelectedRows();
    return true;
}

void QVContentViewCntrl::validateMarkMenu()
{
    // QComboBox uses a QStandardItemModel unless it is given another. Only that model has items to
    // enable, so with a different one the states stay as they are.
    auto *model = qobject_cast<QStandardItemModel *>(m_markPopUpBtn->model());
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row)
        if (QStandardItem *item = model->item(row))
            item->setEnabled(markMenuItemIsEnabled(item->data(Qt::UserRole).toLongLong()));
}

void QVContentViewCntrl::addToolTipsToMarkMenu()
{
    for (const MarkItem &tip : kMarkTooltips) {
        const int index = m_markPopUpBtn->findData(tip.tag);
        // findData returns -1 for a tag that is not in the menu; such a tooltip is skipped.
        if (index >= 0)
            m_markPopUpBtn->setItemData(index, platform::localizedString(QLatin1String(tip.title)), Qt::ToolTipRole);
    }
}

void QVContentViewCntrl::markAction()
{
    const qint64 tag = m_markPopUpBtn->currentData().toLongLong();
    // A shortcut or an item validated before the tab changed: checked again here.
    if (!markMenuItemIsEnabled(tag))
        return;
    if (m_resultCntrl)
        m_resultCntrl->markAction(tag);
}

void QVContentViewCntrl::toggleVisibilityMarkedAction()
{
    // Posted on the record, not on the pane, so it reaches whoever listens for this source.
    if (const std::shared_ptr<QVSourceItem> record = sourceItem())
        center().post(platform::NotificationObject(static_cast<const void *>(record.get())),
                      resultlistkeys::ToggleVisibiltyMarked{});
}

// ---- Quick Look -------------------------------------------------------------------

void QVContentViewCntrl::prepareQuickLook()
{
    // Once per panel: the panel may be installed after the first pane.
    static std::weak_ptr<QVQuickLookPanel> panelWithHandler;
    // Dereferenced below without a test, so a panel has to be available whenever this method is
    // called.
    const std::shared_ptr<QVQuickLookPanel> panel = currentQuickLookPanel();
    // A destroyed panel locks to null and so differs from the current one; a replacement panel
    // therefore gets its own handler, while the same panel is not given a second one.
    if (panelWithHandler.lock() != panel) {
        // Captures no pane: the handler looks up the shown pane when the panel closes, which may
        // be another one than today. With none shown, only the visibility flag is reset.
        panel->setWindowWillCloseHandler([] {
            if (const auto pane = shownPane())
                pane->endPreviewPanelControl();
            else
                contentAppDelegate()->setQuickLookPanelIsVisible(false);
        });
        panelWithHandler = panel;
    }
    if (quickLookPrepared)
        return;
    QMenu *fileMenu = contentAppDelegate()->fileMenu();
    if (!fileMenu)
        return;
    quickLookPrepared = true;
    // The separator marks a menu that already has the Quick Look item, for instance after the flag
    // was reset.
    if (actionWithTag(fileMenu, kFileQuickLookSeparatorTag))
        return;
    const QList<QAction *> actions = fileMenu->actions();
    QAction *anchor = actionWithTag(fileMenu, kFileAnchorTag);
    // Goes past the anchor and the action after it. With the anchor at index 3 the new item takes
    // index 5; if the menu has just 5 actions, or there is no anchor, nothing follows and the item
    // is appended.
    const int at = anchor ? int(actions.indexOf(anchor)) + 2 : int(actions.size());
    QAction *before = at < actions.size() ? actions[at] : nullptr;
    auto *item = new QAction(platform::localizedString(QStringLiteral("quick_look")), fileMenu);
    item->setData(kFileQuickLookTag);
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    // Belongs to the menu and not to a pane, so it survives the pane that created it and finds the
    // shown one on each trigger.
    QObject::connect(item, &QAction::triggered, [] {
        if (const auto pane = shownPane())
            pane->quickLookAction();
    });
    fileMenu->insertAction(before, item);
    QAction *separator = new QAction(fileMenu);
    separator->setSeparator(true);
    separator->setData(kFileQuickLookSeparatorTag);
    // Read again because the list taken earlier does not contain the new item. With the item at
    // index 5 the separator goes before index 6, or to the end when the item is last.
    const QList<QAction *> after = fileMenu->actions();
    const qsizetype next = after.indexOf(item) + 1;
    fileMenu->insertAction(next < after.size() ? after[next] : nullptr, separator);
}

void QVContentViewCntrl::quickLookAction()
{
    const std::shared_ptr<QVQuickLookPanel> panel = currentQuickLookPanel();
    // The command is a toggle: with the panel open it closes it and gives up control, and nothing
    // further is queued.
    if (panel->isVisible()) {
        panel->orderOut();
        endPreviewPanelControl();
        return;
    }
    const std::weak_ptr<QVContentViewCntrl> weak = weak_from_this();
    // The panel is captured as an owner so that it still exists when the block runs; the pane is
    // held weakly and may be gone, in which case the panel is brought up without it.
    platform::runOnMain([weak, panel] {
        const auto self = weak.lock();
        // The preview opens the panel on the selected files.
        if (self && self->m_preview)
            self->m_preview->quickLookAction();
        else
            panel->makeKeyAndOrderFront();
        if (self)
            self->beginPreviewPanelControl();
    });
}

// The counterpart of endPreviewPanelControl, in mirrored order: the flag is set before this notice
// and cleared after the closing one, so it is true when either is posted.
void QVContentViewCntrl::beginPreviewPanelControl()
{
    contentAppDelegate()->setQuickLookPanelIsVisible(true);
    center().post(platform::NotificationObject(static_cast<const void *>(m_view ? m_view->window() : nullptr)),
                  previewkeys::QuickLookWindowVisibilityWillChange{true, std::nullopt});
}

void QVContentViewCntrl::endPreviewPanelControl()
{
    center().post(platform::NotificationObject(static_cast<const void *>(m_view ? m_view->window() : nullptr)),
                  previewkeys::QuickLookWindowVisibilityWillChange{false, std::nullopt});
    contentAppDelegate()->setQuickLookPanelIsVisible(false);
}

// ---- Selection and split view -----------------------------------------------------

void QVContentViewCntrl::selectionDidChange(const previewkeys::SelectionDidChange &notice)
{
    // Nothing selected: the notice carries neither key.
    m_selectedFileName = notice.fileName.value_or(QString());
    // Stored as well as published, because showViewWithSelectedTabTag publishes the same selection
    // again after a tab change.
    m_selectionCount = notice.count.value_or(0);
    setSelectionInfo(false);
}

// An empty notice means no selection. Clearing leaves the stored name and count alone, so a later
// call with false brings the selection back. The notice is keyed by the bundle identifier, so
// listeners need not know the pane.
void QVContentViewCntrl::setSelectionInfo(bool clear)
{
    if (!clear && m_selectionCount != 0)
        center().post(platform::NotificationObject(platform::kBundleIdentifier),
                      contentkeys::ResultSelectionDidChange{{m_selectedFileName, m_selectionCount}});
    else
        center().post(platform::NotificationObject(platform::kBundleIdentifier), contentkeys::ResultSelectionDidChange{});
}

// Hides the preview when list and preview no longer fit side by side, and brings it back only if
// it was hidden here. One the user dragged shut stays shut, because the drag cleared
// m_collapsedForRoom.
void QVContentViewCntrl::fitPreviewToRoom()
{
    if (!m_resultSplitView || !m_resultTableView || !m_previewColumn)
        return;
    const int room = m_resultSplitView->width();
    // With a list minimum of 400, the preview's 200 and a handle of 1, 601 is wanted and a room of
    // 600 collapses the preview. The handle is 6 wide once collapsed, so it takes 606 to reopen,
    // which keeps it from flickering at the limit.
    const int wanted = m_resultTableView->minimumSizeHint().width() + m_previewColumn->minimumWidth()
                       + m_resultSplitView->handleWidth();
    const QList<int> sizes = m_resultSplitView->sizes();
    const bool previewShown = sizes.size() > 1 && sizes[1] > 0;
    if (room < wanted && previewShown) {
        // Set before setSizes, because the new layout can lead back into this method through the
        // header and event filter.
        m_collapsedForRoom = true;
        m_resultSplitView->setSizes({room, 0});
    } else if (room >= wanted && m_collapsedForRoom && !previewShown) {
        m_collapsedForRoom = false;
        // The second width is the remainder, so rounding loses nothing: a room of 1001 gives 750
        // and 251. The splitter still holds both sides to their minimum widths.
        m_resultSplitView->setSizes({room * 3 / 4, room - room * 3 / 4});
    }
}

// Turns splitter sizes into collapse notices. While the preview is collapsed each call posts the
// collapse again, so listeners must accept repeats; the uncollapse comes once, at the change, as
// m_isCollapsed guards it.
void QVContentViewCntrl::splitViewDidResize()
{
    const QList<int> sizes = m_resultSplitView->sizes();
    const bool collapsed = sizes.size() > 1 && sizes[1] == 0;
    const platform::NotificationObject object(static_cast<const void *>(m_resultSplitView));
    if (collapsed) {
        // A handle one pixel wide at the edge is hard to grab, so it is widened while the preview
        // is out of sight and narrowed when it returns.
        m_resultSplitView->setHandleWidth(6);
        m_isCollapsed = true;
        center().post(object, resultlistkeys::SplitViewDidCollapse{});
    } else if (m_isCollapsed) {
        m_isCollapsed = false;
        m_resultSplitView->setHandleWidth(1);
        center().post(object, resultlistkeys::SplitViewDidUncollapse{});
    }
}

// ---- Removal and its undo ---------------------------------------------------------

void QVContentViewCntrl::removeDuplicateAction()
{
    const std::shared_ptr<QVSourceItem> record = sourceItem();
    if (record && record->folderIsMissing())
        return; // the button is off meanwhile; a shortcut may still come
    m_isRemoving = true;
    // The status observer is added at the first removal and the flag keeps it single; one more per
    // click would handle each status change several times. It is in place before the removal
    // starts below, so the first status is not missed.
    if (record && !m_removingObserverAdded) {
        m_removingObserverAdded = true;
        const std::weak_ptr<QVContentViewCntrl> weak = weak_from_this();
        m_observers.push_back(center().observe<RemovingProcessDidChangeStatus>(
            platform::NotificationObject(static_cast<const void *>(record.get())),
            [weak](const RemovingProcessDidChangeStatus &notice) {
                const auto run = [weak, notice] {
                    if (const auto self = weak.lock())
                        self->removingProcessDidChangeStatus(notice);
                };
                if (platform::isMainThread())
                    run();
                else
                    platform::runOnMain(run);
            },
            this));
    }
    if (m_resultCntrl)
        m_resultCntrl->removeBtnDidClick();
}

void QVContentViewCntrl::removingProcessDidChangeStatus(const RemovingProcessDidChangeStatus &notice)
{
    m_isRemovingProcessActive = notice.isRemoving;
    // The delegate is told for the whole application, while the member keeps the state of this
    // pane.
    contentAppDelegate()->setIsRemoving(m_isRemovingProcessActive);
}

// May be called from any thread. The info is copied into the block, so the caller's object need
// not outlive the call.
void QVContentViewCntrl::registerRemovedUndo(const RegisterRemovedUndo &info)
{
    if (platform::isMainThread()) {
        registerRemovedUndoOnMain(info);
        return;
    }
    const std::weak_ptr<QVContentViewCntrl> weak = weak_from_this();
    platform::runOnMain([weak, info] {
        if (const auto self = weak.lock())
            self->registerRemovedUndoOnMain(info);
    });
}

void QVContentViewCntrl::registerRemovedUndoOnMain(const RegisterRemovedUndo &notice)
{
    // The manager is found through the window that holds the list. Without one the removal cannot
    // be offered for undo and the notice is dropped.
    platform::UndoManager *manager = m_resultTableView ? platform::UndoManager::forWindow(m_resultTableView) : nullptr;
    if (!manager)
        return;
    // The source rides along weakly: the undo outlives a removed source, and
    // the restore controller puts the files back without it.
    QVariantMap undoDict = notice.undoDict;
    // The variant holds a weak_ptr, so a reader must ask for that exact type and lock it,
    // expecting null once the source is gone.
    undoDict.insert(QStringLiteral("sourceItem"), QVariant::fromValue(std::weak_ptr<QVSourceItem>(sourceItem())));
    const quint64 count = notice.undoCount;
    const bool isTrash = notice.isTrashAction;

    // The undo step and its name are set between begin and end, so they form one entry in the Undo
    // menu.
    manager->beginUndoGrouping();
    // The restore controller lives for the whole run, so the action never
    // reaches a freed pane; it registers nothing, so nothing is left to redo.
    manager->registerUndoWithTarget(QVRemovalUndoTarget::target(),
                                    [undoDict] { QVRemovalUndoTarget::undoMove(undoDict); });
    // One file has its own wording; from two on the plural text is filled with the formatted
    // number. A count of 0 sets no name, though the undo itself is registered.
    if (count == 1) {
        manager->setActionName(
            platform::localizedString(isTrash ? QStringLiteral("trash_one_item") : QStringLiteral("move_one_item")));
    } else if (count > 1) {
        manager->setActionName(platform::fillPlaceholders(
            platform::localizedString(isTrash ? QStringLiteral("trash_items") : QStringLiteral("move_items")),
            {QVNumberUtilities::sharedControl()->numberToFormatString(double(count))}));
    }
    manager->endUndoGrouping();
}
