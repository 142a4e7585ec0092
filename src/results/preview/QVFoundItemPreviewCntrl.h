#pragma once

#include "platform/notifications/ObserverToken.h"
#include "platform/quicklook/PreviewPanel.h"
#include "results/list/QVListPreviewTarget.h"
#include "results/preview/QVPreview.h"
#include "results/preview/QVPreviewItem.h"
#include "results/preview/QVPreviewKeys.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
#include <QScrollArea>
class QVBoxLayout;
class QVResultListCntrl;
class QVSourceItem;

// The preview column beside a duplicates list: one card per selected row (at
// most kCardCap, then a line "and N more"), only the cards that changed
// inserted or deleted; the fading empty view when nothing is selected; the
// "selectionDidChange" notice; and the data source and delegate of the shared
// preview panel (keys pressed in the panel go to the list's table).
// GUI thread only.
class QVFoundItemPreviewCntrl : public QObject,
                                public QVListPreviewTarget,
                                public platform::PreviewPanel::DataSource,
                                public platform::PreviewPanel::Delegate
{
    Q_OBJECT

public:
    static constexpr int kSectionInset = 10; // left and right of the cards
    static constexpr auto &kSelectionDidChange = previewkeys::kSelectionDidChange;
    static constexpr auto &kQuickLookWindowVisibilityWillChange = previewkeys::kQuickLookWindowVisibilityWillChange;

    // What the preview asks of its duplicates list.
    struct ListHooks
    {
        QPointer<QWidget> tableView;                          // keys from the panel go here
        std::function<QRect(const QVFoundItem *)> rectOfItem; // screen rectangle of an item's row
        std::function<void()> prepareToShowPreview;           // hand the selection over again
    };

    // collectionView: the scroll area that holds the cards (its widget is
    // replaced); emptyPreviewView: shown when nothing is selected.
    QVFoundItemPreviewCntrl(QScrollArea *collectionView, QWidget *emptyPreviewView, ListHooks hooks,
                            std::weak_ptr<QVSourceItem> sourceItem = {});
    ~QVFoundItemPreviewCntrl() override;

    // The preview of a duplicates list: the list's table, row rectangles and
    // hand-over as hooks (the list held weakly), and the preview made the
    // list's preview target. The caller keeps the answer as long as the list.
    static std::unique_ptr<QVFoundItemPreviewCntrl> previewForList(const std::shared_ptr<QVResultListCntrl> &list,
                                                                   QScrollArea *collectionView, QWidget *emptyPreviewView,
                                                                   std::weak_ptr<QVSourceItem> sourceItem);

    // The list's hand-over: (item, row) per selected row; empty: nothing selected.
    void showPreviewWithArray(const std::vector<std::pair<QVFoundItemPtr, int>> &rows) override;
    // A long selection: cards for its first rows at once; the preview items
    // of the others are made when the panel asks for them.
    void showPreviewOfLongSelection(LongSelection selection) override;
    // The same with preview items; isNil: no selection.
    void showPreviewWithItems(const std::vector<QVPreviewItemPtr> &items, bool isNil);
    // The space bar: opens the shared panel on the selection, or closes it.
    void quickLookAction() override;

    bool splitViewIsCollapsed() const { return m_splitViewIsCollapsed; }
    void setSplitViewIsCollapsed(bool collapsed) override { m_splitViewIsCollapsed = collapsed; }
    bool qlPanelIsVisible() const override { return m_qlPanelIsVisible; }
    bool splitViewWasCollapsed() const { return m_splitViewWasCollapsed; }
    void updateQuickLookPanelDelegate() override;
    void updateQLDelegate(platform::PreviewPanel *panel);

    // The selection being previewed: its size and the item at a position
    // (none for a row of a long selection the list no longer shows).
    size_t itemsCount() const { return m_count; }
    QVPreviewItemPtr itemAt(size_t index) const;
    const std::vector<QVPreview *> &cards() const { return m_cards; }
    // Card positions of the last update: deleted (old positions), inserted (new positions).
    const std::vector<int> &lastDeleted() const { return m_lastDeleted; }
    const std::vector<int> &lastInserted() const { return m_lastInserted; }
    QLabel *moreLabel() const { return m_moreLabel; }
    QWidget *emptyPreviewView() const { return m_emptyPreviewView; }
    QScrollArea *collectionView() const { return m_collectionView; }
    // The empty view's opacity target (1 shown, 0 hidden).
    double emptyViewAlpha() const;

    // A card's size (width x height, points) in a column of visible width
    // `visibleWidth`, for a file of `pathEntries` folder-list entries.
    static QSizeF itemSize(double visibleWidth, QVPreview::Kind kind, int pathEntries, QSize pixelSize);
    // The image height of a card of width W: the pixel height scaled to W - 30
    // when wider, else its own (at least 16); 0 without a size.
    static double imageHeightFor(double cardWidth, QSize pixelSize);
    QSizeF itemSizeWithIndex(int index) const;
    void updateItemsSize();

    // Panel data source and delegate.
    int numberOfPreviewItems() const override;
    QUrl previewItemAt(int index) const override;
    bool handleKeyEvent(QKeyEvent *event) override;
    QRect sourceFrameOnScreenForPreviewItem(int index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Rows of a long selection past its first cards, made when asked.
    struct LaterRows
    {
        std::vector<int> rows; // of every position of the selection
        std::function<QVFoundItemPtr(int row)> itemAtRow;
    };
    void showSelection(std::vector<QVPreviewItemPtr> items, std::shared_ptr<const LaterRows> later, size_t count,
                       bool isNil);
    void showAppropriateView(bool hasItems);
    void updateCollectionViewItems(std::vector<QVPreviewItemPtr> newItems);
    void reloadCollectionView();
    void reconcileCards();
    // Brings the cards a step nearer to the first items; what is left goes on
    // at the next turn of the event loop.
    void placeCards();
    // A turn makes at least kCardsAtOnce cards (a short selection shows at
    // once), then stops at kCardsPerTurn or once kCardsTurnMs are spent.
    static constexpr int kCardsAtOnce = 4;
    static constexpr int kCardsPerTurn = 8;
    static constexpr int kCardsTurnMs = 12;
    void postSelectionDidChange(const QVPreviewItemPtr &first, size_t count, bool isNil);
    void observeWindow(QWidget *window);
    void quickLookWindowVisibilityWillChange(const previewkeys::QuickLookWindowVisibilityWillChange &notice);
    void reloadPanelIfOurs();

    QPointer<QScrollArea> m_collectionView;
    QPointer<QWidget> m_emptyPreviewView;
    QWidget *m_cardsWidget = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QLabel *m_moreLabel = nullptr;
    QGraphicsOpacityEffect *m_emptyEffect = nullptr;
    double m_emptyTarget = -1;
    ListHooks m_hooks;
    std::weak_ptr<QVSourceItem> m_sourceItem;
    // The first items of the selection (all of a short one), the rest by row.
    std::vector<QVPreviewItemPtr> m_itemsCollection;
    std::shared_ptr<const LaterRows> m_laterRows;
    size_t m_count = 0;
    mutable std::unordered_map<size_t, QVPreviewItemPtr> m_laterItems;
    std::vector<QVPreview *> m_cards;
    bool m_cardsPending = false;
    std::vector<int> m_lastDeleted;
    std::vector<int> m_lastInserted;
    bool m_splitViewIsCollapsed = false;
    bool m_qlPanelIsVisible = false;
    bool m_splitViewWasCollapsed = false;
    QPointer<QWidget> m_observedWindow;
    std::vector<platform::ObserverToken> m_windowObservers;
    platform::ObserverToken m_panelObserver;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
