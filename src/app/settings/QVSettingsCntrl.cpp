/*
 * Builds a settings accordion inside a table widget it is handed: one row per pane, then a footer,
 * all in one scroll area. The panes are made at once, but their widgets wait until the table
 * widget is first visible. Opening and closing arrives as OpenPane notices posted on the table
 * widget; openPane finds the pane by its tag, updates the state and lets animateRow move the row
 * to its new height. m_settingsPanes, m_viewsList and m_animations share one index, the row
 * number, so they must be filled in step.
 */
#include "app/settings/QVSettingsCntrl.h"

#include "app/settings/QVBackView.h"
#include "app/settings/QVCriteriaPaneCntrl.h"
#include "app/settings/QVInfoPaneCntrl.h"
#include "app/settings/QVLimitationPaneCntrl.h"
#include "app/settings/QVSettingsKeys.h"
#include "app/settings/QVSettingsPaneCntrl.h"
#include "app/settings/QVSettingsTableCellView.h"
#include "app/settings/QVSettingsTableRowView.h"
#include "app/settings/QVTransparentScroller.h"
#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "sources/model/QVSourceItem.h"

#include <QEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Static description of one row. initializeViews turns it into the dictionary its pane is made
// from.
struct PaneRow
{
    // Must equal a key of paneMakers(); a row without a match is skipped and gets no pane.
    const char *className;
    const char *titleKey;
    const char *iconName;
};

// In row order; the first is open at start.
const PaneRow kPaneRows[] = {
    {"QVInfoPaneCntrl", "0", "info_40"},
    {"QVCriteriaPaneCntrl", "2", "criteria"},
    {"QVLimitationPaneCntrl", "1", "limitation"},
};

// Puts the static paneWithDictionary of each pane class behind one signature, so that the makers
// can share a map.
template<class Pane>
std::unique_ptr<QVSettingsPaneCntrl> make(const QVariantMap &dict)
{
    return Pane::paneWithDictionary(dict);
}

} // namespace

// The map is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::map<QString, QVSettingsCntrl::PaneMaker> &QVSettingsCntrl::paneMakers()
{
    static const std::map<QString, PaneMaker> makers{
        {QStringLiteral("QVInfoPaneCntrl"), &make<QVInfoPaneCntrl>},
        {QStringLiteral("QVCriteriaPaneCntrl"), &make<QVCriteriaPaneCntrl>},
        {QStringLiteral("QVLimitationPaneCntrl"), &make<QVLimitationPaneCntrl>},
    };
    return makers;
}

// Without a table widget the panes are still made, but nothing is observed and no rows are built.
std::shared_ptr<QVSettingsCntrl> QVSettingsCntrl::initWithDictionary(const QVariantMap &dictionary)
{
    std::shared_ptr<QVSettingsCntrl> cntrl(new QVSettingsCntrl);
    // The area comes as a widget or as the object the pane hands every control as.
    const QVariant area = dictionary.value(settingskeys::kTableView);
    cntrl->m_tableView = platform::pointerFromVariant<QWidget>(area);
    if (!cntrl->m_tableView && area.metaType() == QMetaType::fromType<QObject *>())
        cntrl->m_tableView = qobject_cast<QWidget *>(area.value<QObject *>());
    // Held weakly: the controller does not keep the source item alive, and initializeViews passes
    // on whatever the lock yields.
    cntrl->m_sourceItem = platform::sharedFromVariant<QVSourceItem>(dictionary.value(settingskeys::kSourceItem));
    if (cntrl->m_tableView) {
        // The handler captures a plain pointer, so the destructor has to remove this observer. It
        // is registered before buildRows can run, because buildRows itself posts OpenPane for the
        // pane that starts open.
        QVSettingsCntrl *self = cntrl.get();
        cntrl->m_openPaneToken = platform::NotificationCenter::defaultCenter().observe<settingskeys::OpenPane>(
            platform::NotificationObject(cntrl->m_tableView.data()),
            [self](const settingskeys::OpenPane &notice) { self->openPane(notice); }, self);
    }
    cntrl->initializeViews();
    if (cntrl->m_tableView) {
        cntrl->m_tableView->installEventFilter(cntrl.get());
        // A widget that is already visible sends no further Show event, so the rows are built here
        // instead of in eventFilter.
        if (cntrl->m_tableView->isVisible())
            cntrl->buildRows();
    }
    return cntrl;
}

QVSettingsCntrl::~QVSettingsCntrl()
{
    // Notices and events are cut off first, so that none reaches a controller whose panes are
    // already going.
    platform::NotificationCenter::defaultCenter().removeObserver(m_openPaneToken);
    if (m_tableView)
        m_tableView->removeEventFilter(this);
    for (const QPointer<QVariantAnimation> &animation : m_animations) {
        if (animation)
            animation->stop();
    }
    // The panes' widgets live in the rows, which the table owns: panes go
    // first so they can still end their observations.
    m_settingsPanes.clear();
    // Takes the content widget, rows and footer with it. If the table widget was destroyed
    // earlier, the pointer is already null and this does nothing.
    delete m_scrollArea.data();
}

void QVSettingsCntrl::initializeViews()
{
    const std::map<QString, PaneMaker> &makers = paneMakers();
    bool first = true;
    for (const PaneRow &row : kPaneRows) {
        const auto maker = makers.find(QString::fromLatin1(row.className));
        // Follows the position in kPaneRows, not the panes actually made: if the first entry
        // yielded no pane, no other would start open in its place.
        const bool isOpen = first;
        first = false;
        if (maker == makers.end())
            continue;
        const QVariantMap dict{{settingskeys::kSourceItem, platform::variantFromPointer(m_sourceItem.lock())},
                               {settingskeys::kName, platform::localizedString(QString::fromLatin1(row.titleKey))},
                               {settingskeys::kIconName, QString::fromLatin1(row.iconName)},
                               {settingskeys::kTableView, platform::variantFromPointer<QWidget>(m_tableView.data())},
                               {settingskeys::kIsOpen, isOpen}};
        // A maker may return null. Such a pane takes no row, so row numbers count the entries of
        // m_settingsPanes, not those of kPaneRows.
        if (std::unique_ptr<QVSettingsPaneCntrl> pane = maker->second(dict))
            m_settingsPanes.push_back(std::move(pane));
    }
}

// Only watches: the event still goes on to the table widget. On the first Show, buildRows may
// already have told the panes that they are shown, so a pane can get true twice in a row.
bool QVSettingsCntrl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tableView) {
        if (event->type() == QEvent::Show) {
            buildRows();
            for (const auto &pane : m_settingsPanes)
                pane->setSettingsShown(true);
        } else if (event->type() == QEvent::Hide) {
            for (const auto &pane : m_settingsPanes)
                pane->setSettingsShown(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

void QVSettingsCntrl::buildRows()
{
    // Show comes again each time the tab returns; the rows are built only once.
    if (m_rowsBuilt || !m_tableView)
        return;
    m_rowsBuilt = true;
    QLayout *outer = m_tableView->layout();
    if (!outer) {
        outer = new QVBoxLayout(m_tableView);
        outer->setContentsMargins(0, 0, 0, 0);
    }
    m_scrollArea = new QScrollArea(m_tableView);
    m_scrollArea->setAccessibleName(platform::localizedString(QStringLiteral("settings_accordion")));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // Its rows are the stops of Tab, and it scrolls to the one reached.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBar(new QVTransparentScroller(Qt::Vertical));
    outer->addWidget(m_scrollArea);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scrollArea->setWidget(content);

    for (size_t row = 0; row < m_settingsPanes.size(); ++row) {
        QVSettingsPaneCntrl *pane = m_settingsPanes[row].get();
        auto *rowView = new QVSettingsTableRowView(m_tableView, pane->tag(), content);
        rowView->setAccessibleName(pane->name());
        rowView->cellView()->setTitle(pane->name());
        if (pane->iconName().isEmpty())
            rowView->cellView()->setIcon(pane->icon());
        else
            rowView->cellView()->setIconName(pane->iconName());
        // Every row starts at header height, even the one that is open; the OpenPane notice posted
        // below makes it grow.
        rowView->setFixedHeight(kHeaderHeight);
        layout->addWidget(rowView);
        m_viewsList.push_back(rowView);
        // An empty slot keeps m_animations aligned with m_viewsList until animateRow fills it.
        m_animations.push_back(nullptr);
        pane->setCellView(rowView->cellView());
        const qint64 index = qint64(row);
        // Content that grows or shrinks in an open row resizes it directly. While an animation
        // runs the height belongs to that animation, and a closed row stays at header height.
        connect(rowView->cellView(), &QVSettingsTableCellView::contentHeightChanged, this, [this, index] {
            QVSettingsPaneCntrl *changed = paneAtRow(index);
            QVariantAnimation *running = m_animations[size_t(index)];
            if (changed && changed->isOpen() && !running)
                rowViewAtRow(index)->setFixedHeight(rowHeight(index));
        });
    }
    m_footer = new QWidget(content);
    m_footer->setFixedHeight(kFooterHeight);
    layout->addWidget(m_footer);
    // Takes up spare height, so that the rows stay packed at the top when the area is taller than
    // they are.
    layout->addStretch(1);

    // The moment each row view is added: install the pane, then open it when
    // it is open.
    for (size_t row = 0; row < m_settingsPanes.size(); ++row) {
        QVSettingsPaneCntrl *pane = m_settingsPanes[row].get();
        pane->initializeViewWithDictionary({{settingskeys::kRow, qint64(row)}});
        if (pane->isOpen()) {
            platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_tableView.data()),
                                                               settingskeys::OpenPane{true, pane->tag(), pane});
        }
    }
    for (QVSettingsTableRowView *rowView : m_viewsList)
        if (rowView && !rowView->isOpen())
            rowView->cellView()->backView()->hide();
    // Comes after the panes are installed, since only widgets that exist by now can be linked.
    chainRowsFocus();
    // Needed when the rows are built from initWithDictionary, where no Show event follows to tell
    // the panes.
    if (m_tableView->isVisible()) {
        for (const auto &pane : m_settingsPanes)
            pane->setSettingsShown(true);
    }
}

void QVSettingsCntrl::chainRowsFocus()
{
    // Tab goes down the accordion: a row, then what its pane holds, then the next row.
    QWidget *previous = nullptr;
    for (QWidget *row : m_viewsList) {
        if (!row)
            continue;
        if (previous)
            QWidget::setTabOrder(previous, row);
        previous = row;
        // Each call continues from the widget the last one returned, so the next row is linked
        // after the end of this pane's chain.
        for (QWidget *child : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            previous = QVInterfaceUtilities::chainFocusAfter(previous, child);
    }
}

// The footer counts as a row: three panes give 4, with the footer at row 3.
qint64 QVSettingsCntrl::rowCount() const
{
    return qint64(m_settingsPanes.size()) + 1;
}

// An open pane with content 200 high gives kHeaderHeight + 200. Closed panes, and rows outside the
// range, give kHeaderHeight.
int QVSettingsCntrl::rowHeight(qint64 row) const
{
    if (row == qint64(m_settingsPanes.size()))
        return kFooterHeight;
    const QVSettingsPaneCntrl *pane = paneAtRow(row);
    if (!pane || !pane->isOpen() || !pane->cellView())
        return kHeaderHeight;
    return kHeaderHeight + pane->cellView()->contentHeight();
}

// Null for the footer row and for anything out of range.
QVSettingsPaneCntrl *QVSettingsCntrl::paneAtRow(qint64 row) const
{
    if (row < 0 || row >= qint64(m_settingsPanes.size()))
        return nullptr;
    return m_settingsPanes[size_t(row)].get();
}

QVSettingsPaneCntrl *QVSettingsCntrl::paneWithTag(qint64 tag) const
{
    for (const auto &pane : m_settingsPanes) {
        if (pane->tag() == tag)
            return pane.get();
    }
    return nullptr;
}

QVSettingsTableRowView *QVSettingsCntrl::rowViewAtRow(qint64 row) const
{
    if (row < 0 || row >= qint64(m_viewsList.size()))
        return nullptr;
    return m_viewsList[size_t(row)];
}

// Handles only the first pane with the tag and leaves the other rows as they are; an unknown tag
// does nothing. The pane's state must be set before animateRow, because rowHeight reads it to find
// the target.
void QVSettingsCntrl::openPane(const settingskeys::OpenPane &notice)
{
    const qint64 tag = notice.tag;
    for (size_t row = 0; row < m_settingsPanes.size(); ++row) {
        QVSettingsPaneCntrl *pane = m_settingsPanes[row].get();
        if (pane->tag() != tag)
            continue;
        const bool open = notice.openIt;
        pane->setIsOpen(open);
        if (QVSettingsTableRowView *rowView = rowViewAtRow(qint64(row)))
            rowView->setIsOpen(open);
        animateRow(qint64(row), open);
        return;
    }
}

void QVSettingsCntrl::animateRow(qint64 row, bool open)
{
    QVSettingsTableRowView *rowView = rowViewAtRow(row);
    if (!rowView)
        return;
    // Stopping early leaves the row at its present height and does not emit finished, so the old
    // animation's reveal step never runs.
    if (QVariantAnimation *running = m_animations[size_t(row)])
        running->stop();
    // Shown before it is measured: a hidden pane's layout answers another height.
    if (open)
        rowView->cellView()->backView()->show();
    const int target = rowHeight(row);
    const int duration = QVAnimationFactor::scaled(kAnimationMilliseconds);
    QPointer<QScrollArea> area = m_scrollArea;
    QPointer<QVSettingsTableRowView> view = rowView;
    // Runs later, when the row or the area may be gone, hence the guarded pointers. It asks the
    // row again whether it is open, so a row closed and reopened before this runs is not hidden.
    auto reveal = [area, view, open] {
        if (open && area && view)
            area->ensureWidgetVisible(view, 0, 0);
        // A closed pane's controls lie clipped under the next row: hidden,
        // Tab never lands on what nobody sees.
        if (!open && view && !view->isOpen())
            view->cellView()->backView()->hide();
    };
    // With animations scaled down to nothing, the row jumps straight to its target.
    if (duration <= 0) {
        rowView->setFixedHeight(target);
        if (!open)
            rowView->cellView()->backView()->hide();
        // The layout settles in the event loop; reveal the row after it.
        QTimer::singleShot(0, rowView, reveal);
        return;
    }
    auto *animation = new QVariantAnimation(rowView);
    animation->setDuration(duration);
    // Starts from the current height, not from a fixed end: a row reversed on its way at 120 turns
    // back from 120 without a jump.
    animation->setStartValue(rowView->height());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, rowView, [view](const QVariant &value) {
        if (view)
            view->setFixedHeight(value.toInt());
    });
    connect(animation, &QVariantAnimation::finished, rowView, reveal);
    m_animations[size_t(row)] = animation;
    // The animation deletes itself once stopped, which empties its guarded slot in m_animations;
    // an empty slot is what lets content changes resize the row again.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
