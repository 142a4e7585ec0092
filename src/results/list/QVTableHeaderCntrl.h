#pragma once

#include "platform/notifications/ObserverToken.h"
#include "results/list/QVResultListKeys.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class QVResultTableView;
class QVSourceItem;

// The columns of one duplicates table: titles, width limits, the fixed
// check and show columns, which optional columns show for the source's kind
// and the stored choice "result_list_columns", and the applying of a choice
// ("columnsChoiceDidChange", object: the table view). Main thread.
class QVTableHeaderCntrl
{
public:
    static constexpr QLatin1String kColumnsChoiceDidChange = resultlistkeys::kColumnsChoiceDidChange;
    static constexpr QLatin1String kResultListColumns{"result_list_columns"};

    QVTableHeaderCntrl(QVResultTableView *tableView, const std::shared_ptr<QVSourceItem> &source);
    ~QVTableHeaderCntrl();
    QVTableHeaderCntrl(const QVTableHeaderCntrl &) = delete;
    QVTableHeaderCntrl &operator=(const QVTableHeaderCntrl &) = delete;

    // Widths, fixed columns and visibility for the source.
    void setupTableColumn(const std::shared_ptr<QVSourceItem> &source);
    // A choice: identifier -> 1 hide, 0 show. Stores the shown state of
    // every listed column in "result_list_columns".
    void columnsChoiceDidChange(const resultlistkeys::ColumnsChoiceDidChange &choice);
    // The column's index in the table, 0 when unknown.
    int columnIndexWithIdentifier(const QString &identifier) const;
    bool isColumnShown(const QString &identifier) const;
    // The columns this table has (shown or not), for the menu and the chooser.
    std::vector<QString> tableColumns() const;
    // The show column's width: its title in the small font plus 32.
    int groupColumnWidth() const;
    int swtchColumnWIdth() const;
    // Width limits of a column (min, max); (0, 0) when it has none.
    static std::pair<int, int> widthLimits(const QString &identifier);

private:
    void clampSection(int logical, int newSize);

    QVResultTableView *m_tableView = nullptr;
    std::vector<QString> m_columns;
    platform::ObserverToken m_choiceObserver;
    bool m_clamping = false;
};
