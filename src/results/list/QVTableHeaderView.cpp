/*
 * Builds the right-click menu of the table header and turns a click in it into a notification. A
 * right click fills a new menu from the column controller, sorted under headings; picking an item
 * posts a choice addressed to the header's parent widget and changes no column itself. The
 * controller must be set beforehand, otherwise the menu stays empty.
 */
#include "results/list/QVTableHeaderView.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "results/QVFoundItem.h"
#include "results/list/QVResultListModel.h"
#include "results/list/QVTableHeaderCntrl.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QMenu>

#include <algorithm>

QVTableHeaderView::QVTableHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("resultTableHeader"));
    setAccessibleName(platform::localizedString(QStringLiteral("attributes_menu_item")));
    // A header view created on its own is not clickable by default, unlike the one a table view
    // makes for itself; without this a click on a title would not report its section.
    setSectionsClickable(true);
    setSortIndicatorShown(true);
    setHighlightSections(false);
}

const std::vector<std::pair<QString, QStringList>> &QVTableHeaderView::columnGroups()
{
    static const std::vector<std::pair<QString, QStringList>> groups = {
        {QStringLiteral("app_related_menu_item"), {QVFoundItem::kGroupIdCol}},
        {QStringLiteral("attributes_menu_item"),
         {QVFoundItem::kDateModifiedCol, QVFoundItem::kDateAddedCol, QVFoundItem::kSizeCol, QVFoundItem::kKindCol,
          QVFoundItem::kExtensionCol, QVFoundItem::kPathCol}},
        {QStringLiteral("images_menu_item"), {QVFoundItem::kDateTakenCol}},
        {QStringLiteral("mp3_menu_item"), {QVFoundItem::kSongNameCol, QVFoundItem::kArtistCol, QVFoundItem::kAlbumCol}},
        {QStringLiteral("media_menu_item"), {QVFoundItem::kDurationCol}},
    };
    return groups;
}

void QVTableHeaderView::menuNeedsUpdate(QMenu *menu) const
{
    // Clearing also deletes the actions this menu owns, and their connections with them, so a
    // refill leaves no doubled handlers.
    menu->clear();
    if (!m_headerCntrl)
        return;
    const std::vector<QString> available = m_headerCntrl->tableColumns();
    const auto *listModel = qobject_cast<const QVResultListModel *>(model());
    QFont small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    for (const auto &[heading, identifiers] : columnGroups()) {
        QAction *headingAction = nullptr;
        for (const QString &identifier : identifiers) {
            if (std::find(available.begin(), available.end(), identifier) == available.end())
                continue;
            // Created at the first column the table really has, so a heading without columns is
            // left out.
            if (!headingAction) {
                // A disabled bold item: section texts are not shown by every style.
                headingAction = menu->addAction(platform::localizedString(heading));
                QFont bold = small;
                bold.setBold(true);
                headingAction->setFont(bold);
                headingAction->setEnabled(false);
            }
            const QString title =
                listModel ? listModel->titleOfColumn(identifier) : platform::localizedString(identifier);
            QAction *action = menu->addAction(QStringLiteral("    ") + title);
            action->setFont(small);
            action->setCheckable(true);
            // Taken before the click: a checkable action has already flipped its own tick when
            // triggered arrives, so the handler gets this earlier state.
            const bool on = m_headerCntrl->isColumnShown(identifier);
            action->setChecked(on);
            action->setData(identifier);
            connect(action, &QAction::triggered, this, [this, identifier, on] { menuAction(identifier, on); });
        }
    }
}

void QVTableHeaderView::menuAction(const QString &identifier, bool wasOn) const
{
    resultlistkeys::ColumnsChoiceDidChange choice;
    // A shown column gets 1 (hide), a hidden one 0 (show). For an identifier that yields null no
    // value is set, and the notice is still posted.
    if (resultlistkeys::ColumnsChoiceDidChange::Choice *column = choice.choiceOf(identifier))
        *column = wasOn ? 1 : 0;
    platform::NotificationCenter::defaultCenter().post(
        platform::NotificationObject(static_cast<const void *>(parentWidget())), choice);
}

void QVTableHeaderView::contextMenuEvent(QContextMenuEvent *event)
{
    // exec returns only once the menu is closed, so the menu can live on the stack.
    QMenu menu(this);
    menu.setAccessibleName(platform::localizedString(QStringLiteral("attributes_menu_item")));
    menuNeedsUpdate(&menu);
    menu.exec(event->globalPos());
}
