/*
 * Keeps what the settings panes share: the source, the content widget, the cell and the two flags
 * that decide whether the content can be seen. setItemsWithDict has to come before
 * observeSourceKey, which registers on the source stored there. Content handed to addSearchesView
 * is passed on to the cell, and infoAction places its popover relative to that same content.
 */
#include "app/settings/QVSettingsPaneCntrl.h"

#include "app/settings/QVSettingsKeys.h"
#include "app/settings/QVSettingsTableCellView.h"
#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVInfoPopover.h"
#include "platform/notifications/VariantPointer.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"
#include "sources/model/QVSourceItem.h"

#include <QToolButton>
#include <QWidget>

QVSettingsPaneCntrl::QVSettingsPaneCntrl(qint64 tag) : m_tag(tag)
{
}

QVSettingsPaneCntrl::~QVSettingsPaneCntrl()
{
    // The source is held weakly and may be gone already. If it still lives, it must drop the
    // observers registered with this pane as owner.
    if (const std::shared_ptr<QVSourceItem> source = sourceItem())
        source->removeObserver(this);
}

void QVSettingsPaneCntrl::observeSourceKey(const QString &key, std::function<void()> onMain)
{
    const std::shared_ptr<QVSourceItem> source = sourceItem();
    if (!source)
        return;
    // A change can be announced while the pane is being destroyed, so the pointer is tested inside
    // the main-thread call, just before onMain runs, and not when the change arrives.
    const QPointer<QVSettingsPaneCntrl> self(this);
    source->addObserver(
        key,
        [self, onMain](const platform::KeyValueObserving::Change &) {
            platform::runOnMain([self, onMain] {
                if (self)
                    onMain();
            });
        },
        this);
}

QToolButton *QVSettingsPaneCntrl::makeHelpButton(QWidget *parent, qint64 tag)
{
    auto *button = new QToolButton(parent);
    button->setText(QStringLiteral("?"));
    button->setIcon(QVImageCatalog::templateIconNamed(QStringLiteral("info_14")));
    button->setProperty("tag", tag);
    button->setAccessibleName(platform::localizedString(QStringLiteral("help_button")));
    connect(button, &QToolButton::clicked, this, [this, button] { infoAction(button); });
    return button;
}

void QVSettingsPaneCntrl::setItemsWithDict(const QVariantMap &dict)
{
    m_name = dict.value(settingskeys::kName).toString();
    m_iconName = dict.value(settingskeys::kIconName).toString();
    if (!m_iconName.isEmpty())
        m_icon = QVImageCatalog::imageOrPlaceholderNamed(m_iconName, QSize(kIconSide, kIconSide));
    m_panesTableView = platform::pointerFromVariant<QWidget>(dict.value(settingskeys::kTableView));
    m_sourceItem = platform::sharedFromVariant<QVSourceItem>(dict.value(settingskeys::kSourceItem));
    // Assigned directly, so viewVisibilityChanged is not called from here, unlike in setIsOpen.
    m_isOpen = dict.value(settingskeys::kIsOpen).toBool();
}

void QVSettingsPaneCntrl::initializeTableViewWithRow(qint64 row)
{
    m_panesTableViewRow = row;
    m_paneIsInstalled = true;
}

void QVSettingsPaneCntrl::addSearchesView(QWidget *view)
{
    m_view = view;
    // The cell must be set before the content: without one the view is only remembered, and
    // setCellView does not embed it later.
    if (m_cellView)
        m_cellView->setContentView(view);
}

bool QVSettingsPaneCntrl::helpForTag(qint64 tag, QString *key, int *edge)
{
    switch (tag) {
    case 1:
        *key = settingskeys::kItemsInfo;
        *edge = int(QVInfoPopover::Edge::MinX);
        return true;
    case 2:
        *key = settingskeys::kCriteriaDisabled;
        *edge = int(QVInfoPopover::Edge::MaxX);
        return true;
    case 3:
        *key = settingskeys::kHiddenDataInfo;
        *edge = int(QVInfoPopover::Edge::MinX);
        return true;
    default:
        return false;
    }
}

void QVSettingsPaneCntrl::infoAction(QWidget *sender)
{
    QString key;
    int edge = 0;
    // A sender without a "tag" property reads as 0, which has no help text, so nothing is shown.
    // The content must be an ancestor of sender for mapTo to work.
    if (!sender || !m_view || !helpForTag(sender->property("tag").toLongLong(), &key, &edge))
        return;
    const QRect rect(sender->mapTo(m_view, QPoint(0, 0)), sender->size());
    QVInfoPopover::sharedControl()->showPopoverWithView(m_view, rect, platform::localizedString(key),
                                                        QVInfoPopover::Edge(edge));
}

void QVSettingsPaneCntrl::setIsOpen(bool open)
{
    // Only a change of the combined state is reported. Opening a pane while its tab is hidden goes
    // from false to false and stays silent; the later setSettingsShown(true) then reports true.
    const bool before = isInView();
    m_isOpen = open;
    if (before != isInView())
        viewVisibilityChanged(isInView());
}

void QVSettingsPaneCntrl::setSettingsShown(bool shown)
{
    const bool before = isInView();
    m_settingsShown = shown;
    if (before != isInView())
        viewVisibilityChanged(isInView());
}

void QVSettingsPaneCntrl::viewVisibilityChanged(bool)
{
}
