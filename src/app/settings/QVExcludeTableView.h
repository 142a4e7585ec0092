#pragma once

#include <QListView>

#include <functional>

// The sub-folder list: Space toggles the current row's exclusion, the
// context menu reveals the folder in the file manager, and an appearance
// change repaints every row.
class QVExcludeTableView : public QListView
{
    Q_OBJECT
public:
    explicit QVExcludeTableView(QWidget *parent = nullptr);

    void setToggle(std::function<void(int row)> toggle) { m_toggle = std::move(toggle); }
    void setReveal(std::function<void(int row)> reveal) { m_reveal = std::move(reveal); }
    // The menu of a row, not shown (tests run its actions).
    QMenu *makeMenuForRow(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::function<void(int)> m_toggle;
    std::function<void(int)> m_reveal;
};
