#pragma once

#include <QVariantList>
#include <QWidget>

class QVTabsSuperviewCntrl;

// The tab bar of a content pane: one tab per "tabs_settings" entry.
class QVTabsView : public QWidget
{
    Q_OBJECT
public:
    explicit QVTabsView(QWidget *parent = nullptr);
    ~QVTabsView() override;

    // Held weakly; the pane outlives its bar.
    void setSuperviewCntrl(QVTabsSuperviewCntrl *cntrl);
    QVTabsSuperviewCntrl *superviewCntrl() const;
    // Builds the tabs from the stored "tabs_settings" entries.
    void createTabsWithTabInfo(const QVariantList &tabInfo);
    // Selects the tab of this tag (unknown tags are ignored); posts nothing.
    void selectTabWithTag(int tag);
    int currSelectedTag() const;

private:
    QVTabsSuperviewCntrl *m_superviewCntrl = nullptr;
    int m_currSelectedTag = 0;
};
