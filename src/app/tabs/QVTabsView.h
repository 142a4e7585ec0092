#pragma once

#include <QMap>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QVTabItems;
class QVTabItemView;
class QVTabSettings;
class QVTabsSuperviewCntrl;

// The tab bar of a content pane: one tab per "tabs_settings" entry, in
// ascending tag order, sharing the bar's width equally (each at least
// 500 / count wide), 29 high in a bar 30 high. Every way of selecting a tab
// (a click, a tag, a name, cycling) goes through "updateTabSelection" posted
// to the bar. Main thread.
class QVTabsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kMinSelfWidth = 500.0;
    static constexpr int kBarHeight = 30;

    explicit QVTabsView(QWidget *parent = nullptr);
    ~QVTabsView() override;

    // Held weakly; the pane outlives its bar. Set before the tabs are built.
    void setSuperviewCntrl(QVTabsSuperviewCntrl *cntrl);
    QVTabsSuperviewCntrl *superviewCntrl() const;
    // Builds the tabs from the stored "tabs_settings" entries (entries that
    // are not dictionaries are skipped; of two with one tag the later wins).
    void createTabsWithTabInfo(const QVariantList &tabInfo);
    // Posts "updateTabSelection" {"tag"} to the bar; a tag without a tab is
    // ignored. Posts no "selectedTabDidChange".
    void selectTabWithTag(int tag);
    int currSelectedTag() const;
    // Selects the tab after the selected one (the first after the last),
    // with its spinner; posts no "selectedTabDidChange".
    void cycleTabs();

    // The shared width of each tab: 500 / the number of tabs.
    double minWidth() const;
    // The tags in ascending order, and what belongs to one.
    QList<int> allOrderedTabsKeys() const;
    QVTabItemView *tabWithTag(int tag) const;
    std::shared_ptr<QVTabSettings> tabSettingsWithTag(int tag) const;

private:
    void createTabs();
    void createTabWithTag(int tag, int index, int entryCount);
    void createTabConstraints();
    void clearTabs();
    void updateTabSelection(int tag);
    void updateTabSelectionWithName(const QString &name);

    QVTabsSuperviewCntrl *m_superviewCntrl = nullptr;
    int m_currSelectedTag = 0;
    QMap<int, std::shared_ptr<QVTabSettings>> m_tabSettings;
    QMap<int, std::shared_ptr<QVTabItems>> m_tabs;
    QHBoxLayout *m_layout = nullptr;
    int m_entryCount = 0;
};
