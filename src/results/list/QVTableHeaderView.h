#pragma once

#include <QHeaderView>
#include <QStringList>

#include <utility>
#include <vector>

class QMenu;
class QVTableHeaderCntrl;

// The duplicates table's header: its right-click menu lists the optional
// columns under headings, ticked when shown; choosing one posts
// "columnsChoiceDidChange" for the table.
class QVTableHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit QVTableHeaderView(QWidget *parent = nullptr);

    void setHeaderCntrl(QVTableHeaderCntrl *cntrl) { m_headerCntrl = cntrl; }
    // (heading key, identifiers) in menu order.
    static const std::vector<std::pair<QString, QStringList>> &columnGroups();
    // Fills the menu afresh (also what a right click shows).
    void menuNeedsUpdate(QMenu *menu) const;
    // The action of a column item: posts the choice.
    void menuAction(const QString &identifier, bool wasOn) const;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QVTableHeaderCntrl *m_headerCntrl = nullptr;
};
