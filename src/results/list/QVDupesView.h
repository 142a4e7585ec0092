#pragma once

#include "results/list/QVResultListKeys.h"

#include <QWidget>

class QTabWidget;

// The view of the duplicates tab. Tells the list and the table header when
// the list goes out of sight ("superviewDidHide") and comes back
// ("superviewDidUnhide"), with itself as object: on a switch of the content
// pane's tabs and when it is hidden or shown itself.
class QVDupesView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QLatin1String kSuperviewDidHide = resultlistkeys::kSuperviewDidHide;
    static constexpr QLatin1String kSuperviewDidUnhide = resultlistkeys::kSuperviewDidUnhide;
    // The tab's identifier: its page's object name.
    static constexpr QLatin1String kDupesTabIdentifier{"1"};

    explicit QVDupesView(QWidget *parent = nullptr);

    // Follows the tab view's switches from now on.
    void setTabView(QTabWidget *tabView);
    static bool dupesTabIsSelected(const QTabWidget *tabView);

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    template<class Notice>
    void post();

    int m_previousTab = -1;
    bool m_wasHidden = false;
};
