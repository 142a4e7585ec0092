// The contextual menu of the duplicates list and the Quick Look geometry.
#include "results/list/QVResultListCntrl.h"

#include "library/QVFilesUtilities.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/Workspace.h"
#include "results/list/QVResultCellDelegate.h"
#include "results/list/QVResultTableView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// The path on this system: the list's paths are in the absolute (key) form.
// From the index's path, without a look at the disk (main thread).
QString realPathOf(const QVFoundItem &item)
{
    const QString key = item.keyPath();
    const QString real = QVFilesUtilities::sharedControl()->fileSystemPathFromKeyForm(key);
    return real.isEmpty() ? key : real;
}

} // namespace

std::vector<QVFoundItemPtr> QVResultListCntrl::itemsForClickedRow(int clickedRow) const
{
    std::vector<QVFoundItemPtr> items;
    if (!m_tableView || clickedRow < 0 || clickedRow >= m_model->rowCount())
        return items;
    const std::vector<int> selected = m_tableView->selectedRowsInOrder();
    if (std::find(selected.begin(), selected.end(), clickedRow) == selected.end())
        return {m_model->itemAtRow(clickedRow)};
    for (int row : selected)
        items.push_back(m_model->itemAtRow(row));
    return items;
}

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
    for (const auto &[tag, key] : entries) {
        QAction *action = menu->addAction(platform::localizedString(QLatin1String(key)));
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag = tag, items] { contextMenuAction(tag, items); });
    }
}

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
    case OpenTag:
        for (const QVFoundItemPtr &item : items)
            workspace->openURL(QUrl::fromLocalFile(realPathOf(*item)));
        break;
    case CopyNameTag:
    case CopyPathTag: {
        QStringList texts;
        QList<QUrl> urls;
        for (const QVFoundItemPtr &item : items) {
            const QString real = realPathOf(*item);
            texts << (tag == CopyNameTag ? item->name() : real);
            urls << QUrl::fromLocalFile(real);
        }
        auto *data = new QMimeData;
        data->setText(texts.join(QLatin1Char('\n')));
        if (tag == CopyPathTag)
            data->setUrls(urls);
        QGuiApplication::clipboard()->setMimeData(data);
        break;
    }
    default:
        break;
    }
}

QRect QVResultListCntrl::rectOfItem(const QVFoundItem *item) const
{
    if (!m_tableView || !isItemVisible(item))
        return QRect();
    const int row = m_model->rowOfItem(item);
    const QRect cell = m_tableView->visualRect(
        m_model->index(row, QVResultListModel::columnWithIdentifier(QVFoundItem::kNameCol)));
    const QRect icon = QVResultCellDelegate::iconRect(cell);
    return QRect(m_tableView->viewport()->mapToGlobal(icon.topLeft()), icon.size());
}

bool QVResultListCntrl::isItemVisible(const QVFoundItem *item) const
{
    if (!m_tableView)
        return false;
    const int row = m_model->rowOfItem(item);
    const auto [first, last] = m_tableView->visibleItemsRange();
    return row >= 0 && first >= 0 && row >= first && row <= last;
}
