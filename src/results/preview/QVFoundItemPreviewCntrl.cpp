/*
 * Shows the selected rows of a result list as a column of preview cards and offers the same rows
 * to the shared preview panel. A selection comes in through the showPreview methods, which all end
 * in showSelection; from there it is stored, reconciled with the cards already on screen and
 * announced in a notification. The cards cover only the head of a long selection, while the panel
 * reads the whole of it by index through itemAt, which makes the later items on demand. Callbacks
 * that can outlive the controller hold a weak copy of m_alive and test it before they touch a
 * member.
 */
#include "results/preview/QVFoundItemPreviewCntrl.h"

#include "library/QVNumberUtilities.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/PathBytes.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "results/preview/QVItemPreviewBackgroundView.h"
#include "results/preview/QVPreviewCardView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr double kMaxCardWidth = 532;
// Fourteen folder entries take 14 * 21 = 294 and still fit; from the fifteenth on (315) the list
// stays at the limit of 305.
constexpr double kPathRow = 21;
constexpr double kMaxPathHeight = 305;

platform::NotificationCenter &center()
{
    return platform::NotificationCenter::defaultCenter();
}

// The preview item of a selected row.
QVPreviewItemPtr previewOfRow(const QVFoundItemPtr &item, int row)
{
    // The row becomes the item's index, which updateCollectionViewItems later sorts by to keep the
    // cards in the list's order.
    QVPreviewItemPtr preview = QVPreviewItem::initWithFoundItem(item);
    preview->setIndex(row);
    return preview;
}

} // namespace

QVFoundItemPreviewCntrl::QVFoundItemPreviewCntrl(QScrollArea *collectionView, QWidget *emptyPreviewView,
                                                 ListHooks hooks, std::weak_ptr<QVSourceItem> sourceItem)
    : m_collectionView(collectionView), m_emptyPreviewView(emptyPreviewView), m_hooks(std::move(hooks)),
      m_sourceItem(std::move(sourceItem))
{
    if (m_collectionView) {
        m_cardsWidget = new QVItemPreviewBackgroundView();
        m_cardsLayout = new QVBoxLayout(m_cardsWidget);
        m_cardsLayout->setContentsMargins(kSectionInset, kSectionInset, kSectionInset, kSectionInset);
        m_cardsLayout->setSpacing(10);
        m_moreLabel = new QLabel(m_cardsWidget);
        m_moreLabel->setTextFormat(Qt::PlainText);
        m_moreLabel->setAlignment(Qt::AlignHCenter);
        m_moreLabel->hide();
        // The label and the stretch stay last in the layout: placeCards inserts each card at its
        // own position counted from 0, ahead of both.
        m_cardsLayout->addWidget(m_moreLabel);
        m_cardsLayout->addStretch(1);
        m_collectionView->setWidget(m_cardsWidget);
        m_collectionView->setWidgetResizable(true);
        m_collectionView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_collectionView->setAccessibleName(tr("Preview of the selected files"));
        // Two filters for two events: the viewport reports the resizes that change the card width,
        // the scroll area itself reports when it is shown.
        m_collectionView->viewport()->installEventFilter(this);
        m_collectionView->installEventFilter(this);
        // A view that is already visible sends no further show event, so its window is observed
        // here; otherwise eventFilter does it later.
        if (m_collectionView->isVisible())
            observeWindow(m_collectionView->window());
    }
    if (m_emptyPreviewView) {
        // The empty view lies over the cards and fades; the cards, which hold
        // live previews, are never drawn through an effect.
        m_emptyPreviewView->setAutoFillBackground(true);
        m_emptyEffect = new QGraphicsOpacityEffect(m_emptyPreviewView);
        m_emptyEffect->setOpacity(0);
        m_emptyPreviewView->setGraphicsEffect(m_emptyEffect);
    }
    // This has to follow the creation of the opacity effect, since showAppropriateView returns at
    // once without one.
    showAppropriateView(false);
    // The flag is dropped only while this controller feeds the panel; with several panes open, the
    // panel may be showing another one's items.
    m_panelObserver = center().observe<platform::PreviewPanelWillClose>(
        nullptr,
        [this, alive = std::weak_ptr<int>(m_alive)](const platform::PreviewPanelWillClose &) {
            if (!alive.expired() && platform::PreviewPanel::sharedPreviewPanel()->dataSource() == this)
                m_qlPanelIsVisible = false;
        },
        this);
}

// Builds the controller with hooks into the list. The hooks hold the list weakly, so they neither
// keep it alive nor call it once it is gone: the rectangle is then empty and the preparation does
// nothing.
std::unique_ptr<QVFoundItemPreviewCntrl>
QVFoundItemPreviewCntrl::previewForList(const std::shared_ptr<QVResultListCntrl> &list, QScrollArea *collectionView,
                                        QWidget *emptyPreviewView, std::weak_ptr<QVSourceItem> sourceItem)
{
    ListHooks hooks;
    const std::weak_ptr<QVResultListCntrl> weak = list;
    hooks.tableView = list->tableView();
    hooks.rectOfItem = [weak](const QVFoundItem *item) {
        const auto locked = weak.lock();
        return locked ? locked->rectOfItem(item) : QRect();
    };
    hooks.prepareToShowPreview = [weak] {
        if (const auto locked = weak.lock())
            locked->prepareToShowPreview();
    };
    auto preview = std::make_unique<QVFoundItemPreviewCntrl>(collectionView, emptyPreviewView, std::move(hooks),
                                                             std::move(sourceItem));
    // The list receives a plain pointer while the caller owns the object. Returning the unique_ptr
    // does not move the object itself, so the address stays right.
    list->setPreviewTarget(preview.get());
    return preview;
}

// The panel is given plain pointers to this object, so they must be taken back before it dies.
// Each is cleared only if it still points here, because another pane may have taken the panel
// over.
QVFoundItemPreviewCntrl::~QVFoundItemPreviewCntrl()
{
    center().removeObserver(this);
    if (platform::PreviewPanel::sharedPreviewPanelExists()) {
        platform::PreviewPanel *panel = platform::PreviewPanel::sharedPreviewPanel();
        if (panel->dataSource() == this)
            panel->setDataSource(nullptr);
        if (panel->delegate() == this)
            panel->setDelegate(nullptr);
    }
}

// ---- Sizes ---------------------------------------------------------------------------------------

double QVFoundItemPreviewCntrl::imageHeightFor(double cardWidth, QSize pixelSize)
{
    // Zero stands for an unknown size; itemSize then reserves a square of the card's width
    // instead.
    if (pixelSize.width() <= 0 || pixelSize.height() <= 0)
        return 0;
    // Wide pictures are scaled down to the inner width, small ones are never enlarged. In a 532
    // wide card the inner width is 502, so 1004 x 600 pixels give a height of 300, while 200 x 10
    // pixels are raised to the minimum of 16.
    const double inner = cardWidth - 30;
    const double height = pixelSize.width() > inner ? pixelSize.height() * inner / pixelSize.width() : pixelSize.height();
    return std::max(16.0, height);
}

// Computes a card's size from plain numbers, without reading any widget. With a width of 532 and 4
// path entries (84), a song is 84 + 40 + 532 + 102 = 758 high, and a picture scaled to 300 is 84 +
// 300 + 100 + 44 + 30 = 558 high.
QSizeF QVFoundItemPreviewCntrl::itemSize(double visibleWidth, QVPreview::Kind kind, int pathEntries, QSize pixelSize)
{
    const double W = std::min(kMaxCardWidth, visibleWidth - 2 * kSectionInset);
    // The height of the folder list comes from its entries: on Linux the path
    // has no "/Volumes/<disk>" to count.
    const double P = std::min(kMaxPathHeight, kPathRow * pathEntries);
    switch (kind) {
    case QVPreview::Kind::Image: {
        const double image = imageHeightFor(W, pixelSize);
        return QSizeF(std::floor(W), std::floor(P + (image > 0 ? image : W) + 100 + 44 + 30));
    }
    case QVPreview::Kind::Song:
        return QSizeF(std::floor(W), std::floor(P + 40 + W + 102));
    case QVPreview::Kind::Other:
        break;
    }
    return QSizeF(W, P + 20 + W);
}

QSizeF QVFoundItemPreviewCntrl::itemSizeWithIndex(int index) const
{
    // An index without an item gets a fixed size, so callers need no check of their own.
    if (index < 0 || size_t(index) >= m_itemsCollection.size())
        return QSizeF(608, 306);
    const QVPreviewItemPtr &item = m_itemsCollection[size_t(index)];
    const QVPreview::Kind kind = item->isImage()  ? QVPreview::Kind::Image
                                 : item->isSong() ? QVPreview::Kind::Song
                                                  : QVPreview::Kind::Other;
    const double visible = m_collectionView ? m_collectionView->viewport()->width() : 0;
    // The pixel counts are 64 bits wide. They are capped before the narrowing to int, where a
    // larger value could turn negative and pass for an unknown size.
    const QSize pixels(int(std::min<quint64>(item->width(), INT_MAX)), int(std::min<quint64>(item->height(), INT_MAX)));
    return itemSize(visible, kind, int(item->oldStylePath().size()), pixels);
}

void QVFoundItemPreviewCntrl::updateItemsSize()
{
    if (m_itemsCollection.empty())
        return;
    for (size_t i = 0; i < m_cards.size(); ++i) {
        const QSizeF size = itemSizeWithIndex(int(i));
        // A viewport narrower than its two insets makes the computed width negative; the lower
        // bound of 1 keeps the fixed size valid.
        m_cards[i]->view()->setFixedSize(std::max(1, int(size.width())), std::max(1, int(size.height())));
    }
}

bool QVFoundItemPreviewCntrl::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the scroll area's own destruction sends events while it
    // is no longer a scroll area, and reading the pointer then is undefined.
    if (event->type() == QEvent::Resize && m_collectionView && watched == m_collectionView->viewport())
        updateItemsSize();
    if (event->type() == QEvent::Show && m_collectionView && watched == m_collectionView)
        observeWindow(m_collectionView->window());
    // The events are only watched, not consumed: the base class gets each of them and the scroll
    // area goes on handling it.
    return QObject::eventFilter(watched, event);
}

// ---- The empty view ------------------------------------------------------------------------------

double QVFoundItemPreviewCntrl::emptyViewAlpha() const
{
    return m_emptyEffect ? m_emptyEffect->opacity() : 0;
}

void QVFoundItemPreviewCntrl::showAppropriateView(bool hasItems)
{
    // Compared with the last target, not the opacity: a fade still running
    // towards the other target is taken over, never left to finish.
    const double target = hasItems ? 0 : 1;
    if (!m_emptyEffect || m_emptyTarget == target)
        return;
    m_emptyTarget = target;
    // Stopping a fade before its end does not emit finished, so a fade-out cut short here cannot
    // hide the empty view that is just being brought back.
    for (QPropertyAnimation *running : m_emptyEffect->findChildren<QPropertyAnimation *>())
        running->stop();
    const int duration = QVAnimationFactor::scaled(300);
    QWidget *overlay = m_emptyPreviewView;
    if (overlay) {
        // Clicks reach the cards only while the empty view is hidden.
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents, hasItems);
        // The view has to be visible before it fades in, as a hidden widget draws nothing at any
        // opacity.
        if (!hasItems) {
            overlay->show();
            overlay->raise();
        }
    }
    // With animations scaled down to nothing the end state is set directly, including the hiding
    // that the finished signal would otherwise bring.
    if (duration <= 0) {
        m_emptyEffect->setOpacity(target);
        if (overlay && hasItems)
            overlay->hide();
        return;
    }
    // No start value is given, so the fade begins at the present opacity: one interrupted at 0.4
    // goes on from 0.4 without a jump.
    auto *animation = new QPropertyAnimation(m_emptyEffect, "opacity", m_emptyEffect);
    animation->setDuration(duration);
    animation->setEndValue(target);
    if (hasItems && overlay)
        QObject::connect(animation, &QPropertyAnimation::finished, overlay, &QWidget::hide);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- The hand-over -------------------------------------------------------------------------------

void QVFoundItemPreviewCntrl::showPreviewWithArray(const std::vector<std::pair<QVFoundItemPtr, int>> &rows)
{
    std::vector<QVPreviewItemPtr> items;
    items.reserve(rows.size());
    // Null items are skipped, yet "no selection" is judged by the rows. Rows that hold only null
    // items therefore count as a selection of 0 items, which also brings up the empty view.
    for (const auto &[item, row] : rows)
        if (item)
            items.push_back(previewOfRow(item, row));
    showPreviewWithItems(items, rows.empty());
}

void QVFoundItemPreviewCntrl::showPreviewOfLongSelection(LongSelection selection)
{
    // Only the first cards' items now: an item for each of a million rows
    // touches a million found items on the GUI thread.
    std::vector<QVPreviewItemPtr> items;
    const size_t first = std::min(selection.first.size(), selection.rows.size());
    items.reserve(first);
    // Stops at the first null item instead of skipping it: the items made here must stand at the
    // same positions as their rows, because itemAt uses one index for both.
    for (size_t i = 0; i < first && selection.first[i]; ++i)
        items.push_back(previewOfRow(selection.first[i], selection.rows[i]));
    // Every row already has its item, so nothing is left to make later. An empty selection also
    // lands here, 0 being equal to 0, and is passed on as nil.
    if (items.size() == selection.rows.size()) {
        showPreviewWithItems(items, selection.rows.empty());
        return;
    }
    // The count is read before the rows are moved away in the next lines.
    const size_t count = selection.rows.size();
    auto later = std::make_shared<LaterRows>();
    later->rows = std::move(selection.rows);
    later->itemAtRow = std::move(selection.itemAtRow);
    showSelection(std::move(items), std::move(later), count, false);
}

void QVFoundItemPreviewCntrl::showPreviewWithItems(const std::vector<QVPreviewItemPtr> &items, bool isNil)
{
    showSelection(items, nullptr, items.size(), isNil);
}

// The common end of all hand-overs. The items are those already made, count is the length of the
// whole selection, and later can supply the difference; nil overrides all three.
void QVFoundItemPreviewCntrl::showSelection(std::vector<QVPreviewItemPtr> items, std::shared_ptr<const LaterRows> later,
                                            size_t count, bool isNil)
{
    if (isNil) {
        items.clear();
        later.reset();
        count = 0;
    }
    showAppropriateView(!isNil && count > 0);
    // Kept aside for the notification at the end, since items is moved from in both branches that
    // store it.
    const QVPreviewItemPtr first = items.empty() ? nullptr : items.front();
    // With the column collapsed no cards are touched, and the selection is stored only if the
    // panel is showing. The flag set here records that m_itemsCollection was replaced without its
    // cards, which updateCollectionViewItems must know next time.
    if (m_splitViewIsCollapsed) {
        if (m_qlPanelIsVisible) {
            m_splitViewWasCollapsed = true;
            m_itemsCollection = std::move(items);
            m_laterRows = std::move(later);
            m_count = count;
            m_laterItems.clear();
            reloadPanelIfOurs();
        }
    } else {
        const std::weak_ptr<int> alive = m_alive;
        platform::runOnMain([this, alive, items = std::move(items), later = std::move(later), count, isNil]() mutable {
            if (alive.expired())
                return;
            m_laterRows = std::move(later);
            m_count = count;
            // The cached items are keyed by position in the selection, so they are worthless as
            // soon as the rows change.
            m_laterItems.clear();
            if (!isNil) {
                if (!m_itemsCollection.empty()) {
                    updateCollectionViewItems(std::move(items));
                } else {
                    m_itemsCollection = std::move(items);
                    reloadCollectionView();
                }
            } else if (!m_itemsCollection.empty()) {
                m_itemsCollection.clear();
                reloadCollectionView();
            }
            if (m_qlPanelIsVisible)
                reloadPanelIfOurs();
            m_splitViewWasCollapsed = false;
        });
    }
    postSelectionDidChange(first, count, isNil);
}

// Returns the item at a position in the selection, not at a row of the list. The items in hand are
// tried first, then those made earlier, and only then is a new one made and cached, so asking
// again for the same position gives the same object. Null means out of range or a row without an
// item.
QVPreviewItemPtr QVFoundItemPreviewCntrl::itemAt(size_t index) const
{
    if (index >= m_count)
        return nullptr;
    if (index < m_itemsCollection.size())
        return m_itemsCollection[index];
    if (!m_laterRows || index >= m_laterRows->rows.size() || !m_laterRows->itemAtRow)
        return nullptr;
    const auto made = m_laterItems.find(index);
    if (made != m_laterItems.end())
        return made->second;
    const int row = m_laterRows->rows[index];
    const QVFoundItemPtr item = m_laterRows->itemAtRow(row);
    if (!item)
        return nullptr;
    return m_laterItems.emplace(index, previewOfRow(item, row)).first->second;
}

void QVFoundItemPreviewCntrl::postSelectionDidChange(const QVPreviewItemPtr &first, size_t count, bool isNil)
{
    const platform::NotificationObject object(static_cast<const void *>(m_collectionView.data()));
    if (isNil) {
        center().post(object, previewkeys::SelectionDidChange{});
        return;
    }
    QString fileName;
    // A single file is announced by its name. Any other count, or a single one whose item could
    // not be made, is announced by the counting text.
    if (count == 1 && first)
        fileName = platform::displayedPath(first->name()); // shown as the selection's title
    else
        fileName = platform::fillPlaceholders(platform::localizedString(QStringLiteral("items_count")),
                                              {QVNumberUtilities::sharedControl()->numberToFormatString(double(count))});
    center().post(object, previewkeys::SelectionDidChange{{fileName, qulonglong(count)}});
}

// Merges a new selection into the shown one. Items for the same found item keep their old preview
// object, because placeCards recognises a card by that object. From rows 2, 5, 9 to 5, 7, 9: row 2
// is dropped, 7 is appended, and the sort turns 5, 9, 7 into 5, 7, 9.
void QVFoundItemPreviewCntrl::updateCollectionViewItems(std::vector<QVPreviewItemPtr> newItems)
{
    // "The same" card: the same found item. Sets keep a large selection linear.
    std::unordered_set<const QVFoundItem *> shown;
    for (const QVPreviewItemPtr &item : m_itemsCollection)
        shown.insert(item->itemIdentity());
    std::unordered_set<const QVFoundItem *> wanted;
    for (const QVPreviewItemPtr &item : newItems)
        wanted.insert(item->itemIdentity());

    std::vector<QVPreviewItemPtr> toInsert;
    for (const QVPreviewItemPtr &item : newItems)
        if (!shown.count(item->itemIdentity()))
            toInsert.push_back(item);
    const auto gone = std::remove_if(m_itemsCollection.begin(), m_itemsCollection.end(),
                                     [&](const QVPreviewItemPtr &item) { return !wanted.count(item->itemIdentity()); });
    const bool deleted = gone != m_itemsCollection.end();
    m_itemsCollection.erase(gone, m_itemsCollection.end());
    // With nothing to insert, the cards change only if something was deleted. After a collapsed
    // phase this shortcut is barred: the stored items may equal the new ones while the cards still
    // show an older selection.
    if (toInsert.empty() && !m_splitViewWasCollapsed) {
        if (deleted)
            reconcileCards();
        return;
    }
    m_itemsCollection.insert(m_itemsCollection.end(), toInsert.begin(), toInsert.end());
    std::stable_sort(m_itemsCollection.begin(), m_itemsCollection.end(),
                     [](const QVPreviewItemPtr &a, const QVPreviewItemPtr &b) { return a->index() < b->index(); });
    reconcileCards();
}

void QVFoundItemPreviewCntrl::reloadCollectionView()
{
    reconcileCards();
}

// Begins a new record of deleted and inserted positions. The follow-up turns call placeCards
// directly, so their insertions are added to the same record.
void QVFoundItemPreviewCntrl::reconcileCards()
{
    m_lastDeleted.clear();
    m_lastInserted.clear();
    placeCards();
}

// Brings the cards into line with the first items, keeping what is already right. It can be called
// again at any time, since it works from the present cards and not from a saved position. Cards A,
// B, C with items B, D, A: C is deleted, B and A stay, and D gets a new card between them.
void QVFoundItemPreviewCntrl::placeCards()
{
    if (!m_cardsLayout)
        return;
    const size_t shownCount = std::min<size_t>(kCardCap, m_itemsCollection.size());
    std::unordered_set<const QVPreviewItem *> keep;
    for (size_t i = 0; i < shownCount; ++i)
        keep.insert(m_itemsCollection[i].get());
    // Delete the cards of items no longer shown (positions in the old order).
    std::vector<QVPreview *> kept;
    for (size_t i = 0; i < m_cards.size(); ++i) {
        QVPreview *card = m_cards[i];
        if (keep.count(card->previewItem().get())) {
            kept.push_back(card);
            continue;
        }
        m_lastDeleted.push_back(int(i));
        m_cardsLayout->removeWidget(card->view());
        card->setRepresentedObject(nullptr);
        // The view is destroyed only when control returns to the event loop; hiding it keeps it
        // from being seen until then.
        card->view()->hide();
        card->view()->deleteLater();
    }
    m_cards = std::move(kept);
    // A few cards a turn: each builds its views and reads its file's place,
    // and a hundred at once would hold the GUI thread for a good part of a
    // second. The rest follow on the next turns, from where this one stopped.
    int filled = 0;
    bool more = false;
    QElapsedTimer turn;
    turn.start();
    for (size_t i = 0; i < shownCount; ++i) {
        const QVPreviewItemPtr &item = m_itemsCollection[i];
        if (i < m_cards.size() && m_cards[i]->previewItem() == item)
            continue;
        // The first kCardsAtOnce cards are placed whatever the clock says. After that the turn
        // ends when its time is up, and at kCardsPerTurn in any case. Moved cards count as well as
        // new ones.
        if (filled == kCardsPerTurn || (filled >= kCardsAtOnce && turn.elapsed() >= kCardsTurnMs)) {
            more = true;
            break;
        }
        ++filled;
        // All positions before i are right by now, so there are at least i cards, and both the
        // search and the insertion at i stay within the vector.
        const auto found = std::find_if(m_cards.begin() + long(i), m_cards.end(),
                                        [&](QVPreview *card) { return card->previewItem() == item; });
        QVPreview *card = nullptr;
        if (found != m_cards.end()) { // moved by a new sort: no new card
            card = *found;
            m_cards.erase(found);
            m_cardsLayout->removeWidget(card->view());
        } else {
            card = new QVPreview(m_cardsWidget);
            m_lastInserted.push_back(int(i));
        }
        m_cards.insert(m_cards.begin() + long(i), card);
        m_cardsLayout->insertWidget(int(i), card->view(), 0, Qt::AlignHCenter);
        const QSizeF size = itemSizeWithIndex(int(i));
        card->view()->setFixedSize(std::max(1, int(size.width())), std::max(1, int(size.height())));
        // A moved card already holds its item and is not loaded a second time.
        if (card->previewItem() != item)
            card->setRepresentedObject(item);
        card->view()->show();
    }
    // m_count includes the rows whose items are not made yet. The maximum keeps the unsigned
    // subtraction from wrapping, as shownCount never exceeds the items in hand. With 5,000 rows
    // selected and 100 shown, the label counts 4,900.
    const size_t rest = std::max(m_count, m_itemsCollection.size()) - shownCount;
    if (m_moreLabel) {
        m_moreLabel->setText(
            rest ? platform::fillPlaceholders(platform::localizedString(QStringLiteral("and_more_items")),
                                              {QVNumberUtilities::sharedControl()->numberToFormatString(double(rest))})
                 : QString());
        m_moreLabel->setVisible(rest > 0);
    }
    // One timer at a time: a new selection arriving between two turns does its own share at once
    // and leaves the rest to the turn already waiting. The timer is bound to this object and is
    // dropped with it.
    if (more && !m_cardsPending) {
        m_cardsPending = true;
        QTimer::singleShot(0, this, [this] {
            m_cardsPending = false;
            placeCards();
        });
    }
}

// ---- The shared panel ----------------------------------------------------------------------------

void QVFoundItemPreviewCntrl::observeWindow(QWidget *window)
{
    // Registered once the column is in its window, so the notices of other
    // panes' windows never reach it.
    if (!window || window == m_observedWindow)
        return;
    // After a move to another window the old window's notices must no longer arrive, so its
    // observers go before the new one is added.
    for (platform::ObserverToken token : m_windowObservers)
        center().removeObserver(token);
    m_windowObservers.clear();
    m_observedWindow = window;
    const std::weak_ptr<int> alive = m_alive;
    m_windowObservers.push_back(center().observe<previewkeys::QuickLookWindowVisibilityWillChange>(
        static_cast<const void *>(window),
        [this, alive](const previewkeys::QuickLookWindowVisibilityWillChange &notice) {
            if (!alive.expired())
                quickLookWindowVisibilityWillChange(notice);
        },
        this));
}

void QVFoundItemPreviewCntrl::quickLookWindowVisibilityWillChange(
    const previewkeys::QuickLookWindowVisibilityWillChange &notice)
{
    m_qlPanelIsVisible = notice.isVisible;
    auto *panel = qobject_cast<platform::PreviewPanel *>(notice.qlPanel.value_or(nullptr));
    // The flag follows every notice, but the panel is taken over only by the controller in the
    // active window.
    const bool isKey = m_collectionView && m_collectionView->window() == QApplication::activeWindow();
    if (panel && isKey)
        updateQLDelegate(panel);
}

void QVFoundItemPreviewCntrl::updateQuickLookPanelDelegate()
{
    updateQLDelegate(platform::PreviewPanel::sharedPreviewPanel());
}

void QVFoundItemPreviewCntrl::updateQLDelegate(platform::PreviewPanel *panel)
{
    if (!m_qlPanelIsVisible || !panel)
        return;
    // The source is set before the reload, so the panel reads this controller's items. With
    // nothing selected there is nothing to reload, and the list is asked to prepare instead.
    panel->setDelegate(this);
    panel->setDataSource(this);
    if (m_count > 0)
        panel->reloadData();
    else if (m_hooks.prepareToShowPreview)
        m_hooks.prepareToShowPreview();
}

void QVFoundItemPreviewCntrl::reloadPanelIfOurs()
{
    if (!platform::PreviewPanel::sharedPreviewPanelExists())
        return;
    platform::PreviewPanel *panel = platform::PreviewPanel::sharedPreviewPanel();
    // A panel fed by another controller is left alone; a change of selection here is no reason to
    // reload it.
    if (panel->dataSource() == this)
        panel->reloadData();
}

// Works as a toggle, but only for its own panel: one that is visible with another controller's
// items is taken over, not closed.
void QVFoundItemPreviewCntrl::quickLookAction()
{
    platform::PreviewPanel *panel = platform::PreviewPanel::sharedPreviewPanel();
    if (panel->isVisible() && panel->dataSource() == this) {
        panel->orderOut();
        return;
    }
    // This must come before updateQLDelegate, which does nothing while the flag is false.
    m_qlPanelIsVisible = true;
    updateQLDelegate(panel);
    panel->makeKeyAndOrderFront();
}

int QVFoundItemPreviewCntrl::numberOfPreviewItems() const
{
    return int(std::min<size_t>(m_count, INT_MAX));
}

QUrl QVFoundItemPreviewCntrl::previewItemAt(int index) const
{
    // The index is checked for being negative before the cast, which would turn -1 into a huge
    // position. The lookup may create the item, so rows past the cards work here too.
    const QVPreviewItemPtr item = index < 0 ? nullptr : itemAt(size_t(index));
    return item ? item->previewItemURL() : QUrl();
}

// Passes key presses in the panel on to the list's table, so the keyboard keeps working on the
// list. It reports the press as handled whatever the table did with it; other events, and a
// missing table, are left to the caller.
bool QVFoundItemPreviewCntrl::handleKeyEvent(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_hooks.tableView)
        return false;
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                   ushort(event->count()));
    QCoreApplication::sendEvent(m_hooks.tableView, &copy);
    return true;
}

// Gives the rectangle of the list entry behind a panel item. It is empty if the index has no item,
// the hook is not set or the list is gone.
QRect QVFoundItemPreviewCntrl::sourceFrameOnScreenForPreviewItem(int index) const
{
    const QVPreviewItemPtr preview = index < 0 || !m_hooks.rectOfItem ? nullptr : itemAt(size_t(index));
    const QVFoundItemPtr item = preview ? preview->item() : nullptr;
    return item ? m_hooks.rectOfItem(item.get()) : QRect();
}
