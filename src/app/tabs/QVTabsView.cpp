/*
 * Builds the row of tabs from settings entries and carries a selection from request to pane. A
 * request by tag is posted as a notification to the bar itself; its observer marks the tabs,
 * stores the tag and then has the pane show the content. A request by name is first turned into a
 * tag through the stored settings. m_tabSettings owns the models that the tabs hold weakly.
 */
#include "app/tabs/QVTabsView.h"

#include "app/tabs/QVTabItems.h"
#include "app/tabs/QVTabItemView.h"
#include "app/tabs/QVTabKeys.h"
#include "app/tabs/QVTabSettings.h"
#include "app/tabs/QVTabsSuperviewCntrl.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/UserDefaults.h"

#include <QHBoxLayout>

namespace {

// Observing and posting must use the same address. QWidget has two base classes, whose addresses
// can differ, so the parameter type settles which one is meant.
const void *objectOf(const QWidget *widget)
{
    return static_cast<const void *>(widget);
}

} // namespace

QVTabsView::QVTabsView(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Tabs"));
    platform::NotificationCenter::defaultCenter().observe<tabkeys::UpdateTabSelection>(
        objectOf(this), [this](const tabkeys::UpdateTabSelection &notice) { updateTabSelection(notice.tag); }, this);
}

QVTabsView::~QVTabsView()
{
    // The observers capture this, so they must not outlive the bar.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void QVTabsView::setSuperviewCntrl(QVTabsSuperviewCntrl *cntrl)
{
    m_superviewCntrl = cntrl;
}

QVTabsSuperviewCntrl *QVTabsView::superviewCntrl() const
{
    return m_superviewCntrl;
}

void QVTabsView::createTabsWithTabInfo(const QVariantList &tabInfo)
{
    auto &center = platform::NotificationCenter::defaultCenter();
    // Dropped first, so that a rebuild does not leave a second observer, or one tied to an earlier
    // pane.
    center.removeObserver(this, tabkeys::kUpdateTabSelectionWithName);
    if (m_superviewCntrl) {
        center.observe<tabkeys::UpdateTabSelectionWithName>(
            m_superviewCntrl->tabSelectionObject(),
            [this](const tabkeys::UpdateTabSelectionWithName &notice) { updateTabSelectionWithName(notice.name); }, this);
    }
    clearTabs();
    m_entryCount = int(tabInfo.size());
    for (const QVariant &entry : tabInfo) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        auto settings = std::make_shared<QVTabSettings>(QVTabSettings::initWithInfo(entry.toMap()));
        m_tabSettings.insert(settings->tag(), settings);
    }
    createTabs();
}

void QVTabsView::clearTabs()
{
    for (const auto &holder : std::as_const(m_tabs))
        delete holder->tab();
    m_tabs.clear();
    m_tabSettings.clear();
    // A widget that still has a layout refuses a new one, so the old one must go before
    // createTabConstraints() runs.
    delete m_layout;
    m_layout = nullptr;
}

void QVTabsView::createTabs()
{
    int index = 0;
    for (auto it = m_tabSettings.cbegin(); it != m_tabSettings.cend(); ++it)
        createTabWithTag(it.key(), index++, m_entryCount);
    if (!m_tabs.isEmpty())
        createTabConstraints();
}

void QVTabsView::createTabWithTag(int tag, int index, int entryCount)
{
    // The first frame only; the layout places the tab.
    const int w = entryCount > 0 ? int(kMinSelfWidth / entryCount) : int(kMinSelfWidth);
    const QRect frame(index == 0 ? 0 : index * w + 1, 0, w, QVTabItemView::kTabHeight);
    auto *tab = new QVTabItemView(frame, m_tabSettings.value(tag), this);
    tab->show();
    m_tabs.insert(tag, std::make_shared<QVTabItems>(tab));
}

void QVTabsView::createTabConstraints()
{
    const int minimum = int(minWidth());
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    // The 1 at the bottom and the tab height of 29 together fill the bar's 30.
    m_layout->setContentsMargins(0, 0, 0, 1);
    for (const auto &holder : std::as_const(m_tabs)) {
        QVTabItemView *tab = holder->tab();
        tab->setMinimumWidth(minimum);
        tab->setFixedHeight(QVTabItemView::kTabHeight);
        tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_layout->addWidget(tab, 1);
    }
    setFixedHeight(kBarHeight);
}

double QVTabsView::minWidth() const
{
    return m_tabs.isEmpty() ? kMinSelfWidth : kMinSelfWidth / m_tabs.size();
}

QList<int> QVTabsView::allOrderedTabsKeys() const
{
    return m_tabs.keys(); // QMap keeps them ascending
}

QVTabItemView *QVTabsView::tabWithTag(int tag) const
{
    const auto holder = m_tabs.value(tag);
    return holder ? holder->tab() : nullptr;
}

std::shared_ptr<QVTabSettings> QVTabsView::tabSettingsWithTag(int tag) const
{
    return m_tabSettings.value(tag);
}

void QVTabsView::selectTabWithTag(int tag)
{
    platform::NotificationCenter::defaultCenter().post(objectOf(this), tabkeys::UpdateTabSelection{{tag}});
}

int QVTabsView::currSelectedTag() const
{
    return m_currSelectedTag;
}

void QVTabsView::updateTabSelection(int tag)
{
    // A single tab is taken whatever tag was asked for, even one that has no tab.
    if (m_tabs.size() == 1)
        tag = m_tabs.firstKey();
    // A tag without a tab would leave the pane on content nobody selected.
    QVTabItemView *selected = tabWithTag(tag);
    if (!selected)
        return;
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
        if (QVTabItemView *tab = it.value()->tab())
            tab->setSelected(it.key() == tag);
    }
    // The tabs and the tag are updated before the pane is called, so a pane that reads them back
    // sees the new selection. The pane is called even if this tab was already selected.
    m_currSelectedTag = tag;
    if (m_superviewCntrl)
        m_superviewCntrl->showViewWithSelectedTabTag(tag, selected);
}

void QVTabsView::updateTabSelectionWithName(const QString &name)
{
    // Names are looked up in the settings as they are now, not in the entries the tabs were built
    // from; the first match wins.
    const QVariantList entries = platform::standardUserDefaults().arrayForKey(tabkeys::kTabsSettings);
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        if (map.value(tabkeys::kTabName).toString() != name)
            continue;
        // Reading the tag through initWithInfo() applies the same limits as when the tabs were
        // built, so it agrees with the map keys.
        const int tag = QVTabSettings::initWithInfo(map).tag();
        selectTabWithTag(tag);
        platform::NotificationCenter::defaultCenter().post(QString(tabkeys::kSelectedTabDidChange),
                                                           tabkeys::SelectedTabDidChange{{tag}});
        return;
    }
}

void QVTabsView::cycleTabs()
{
    const QList<int> tags = allOrderedTabsKeys();
    for (qsizetype i = 0; i < tags.size(); ++i) {
        QVTabItemView *tab = tabWithTag(tags[i]);
        if (!tab || !tab->isSelected())
            continue;
        // The remainder wraps round: with tags 0 and 1 and the second selected, (1 + 1) % 2 gives
        // index 0. A single tab leads back to itself.
        const int next = tags[(i + 1) % tags.size()];
        // The spinner starts before the selection is posted, since a stop notice sent during the
        // switch would otherwise come too early and leave it turning.
        if (QVTabItemView *nextTab = tabWithTag(next))
            nextTab->manageSpinner();
        selectTabWithTag(next);
        return;
    }
}
