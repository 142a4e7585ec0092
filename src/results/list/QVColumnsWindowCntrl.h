#pragma once

#include <QPointer>
#include <QString>

#include <map>

class QCheckBox;
class QDialog;
class QPushButton;
class QVGradientBackView;
class QVResultTableView;
class QVTableHeaderCntrl;
class QWidget;

// The column chooser: one check box per optional column, in a common group
// and, when the table has those columns, a music and an images group. Done
// posts the changed columns only ("columnsChoiceDidChange", object: the
// table), which the table's header controller applies and stores. One for
// the process; main thread.
class QVColumnsWindowCntrl
{
public:
    static QVColumnsWindowCntrl *sharedControl();

    struct Request
    {
        QWidget *window = nullptr; // the sheet's window; none: application-modal
        QVTableHeaderCntrl *columns = nullptr;
        QVResultTableView *tableView = nullptr;
    };
    // Sets the boxes up and shows the chooser (returns at once as a sheet).
    void showWindow(const Request &request);
    // The boxes as the request's columns are; no window shown (tests).
    void setupWindow(const Request &request);
    void doneAction();

    QDialog *window() const { return m_window; }
    QCheckBox *checkBox(const QString &identifier) const;
    bool musicViewShown() const;
    bool imagesViewShown() const;

private:
    QVColumnsWindowCntrl();
    QWidget *makeGroup(const QString &heading, const QStringList &identifiers);

    QDialog *m_window = nullptr;
    QVGradientBackView *m_backLayerView = nullptr;
    QWidget *m_commonView = nullptr;
    QWidget *m_musicView = nullptr;
    QWidget *m_imagesView = nullptr;
    QPushButton *m_doneBtn = nullptr;
    std::map<QString, QCheckBox *> m_columnsTags;
    std::map<QString, bool> m_showedCheckBoxes; // identifier -> state at opening
    Request m_userInfo;
};
