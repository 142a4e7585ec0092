#pragma once

#include "app/settings/QVSettingsKeys.h"
#include "app/settings/QVSettingsTableRowView.h"
#include <QScrollArea>
#include <QVariantAnimation>
#include "platform/notifications/ObserverToken.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QVSettingsPaneCntrl;
class QVSourceItem;
class QWidget;

namespace platform {
class Notification;
}

// The settings tab of a source's content pane: the accordion of the source's
// settings panes (info, criteria, limitation). Main thread only.
//
// Rows: Info (tag 1, open at start), Criteria (2), Limitation (3), then a
// 20-px footer. A pane row is 60 px closed and 60 plus its content open;
// several may be open at once. The panes are made at once (no widgets); the
// rows and the panes' content are built the first time the tab's area is
// shown, so many sources start fast.
class QVSettingsCntrl : public QObject
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 60;
    static constexpr int kFooterHeight = 20;
    static constexpr int kAnimationMilliseconds = 500;

    // Keys: "sourceItem" (std::shared_ptr<QVSourceItem>), "contentCntrl" and
    // "tabView" (passed by the pane, unused), "tableView" (QWidget * or QObject *: the
    // settings tab's area, which the accordion fills).
    static std::shared_ptr<QVSettingsCntrl> initWithDictionary(const QVariantMap &dictionary);
    ~QVSettingsCntrl() override;

    // A pane by class name: the factory that step 2 of building looks up; a
    // name without a maker is skipped.
    using PaneMaker = std::function<std::unique_ptr<QVSettingsPaneCntrl>(const QVariantMap &)>;
    static const std::map<QString, PaneMaker> &paneMakers();

    // ---- The table contract -------------------------------------------------
    qint64 rowCount() const;
    // The row's final height (the animation's end value while one runs).
    int rowHeight(qint64 row) const;
    // The pane of a pane row; null for the footer.
    QVSettingsPaneCntrl *paneAtRow(qint64 row) const;
    QVSettingsPaneCntrl *paneWithTag(qint64 tag) const;
    // Null until the rows are built.
    QVSettingsTableRowView *rowViewAtRow(qint64 row) const;
    QWidget *tableView() const { return m_tableView; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    std::shared_ptr<QVSourceItem> sourceItem() const { return m_sourceItem.lock(); }
    bool rowsAreBuilt() const { return m_rowsBuilt; }
    // Builds the rows and installs the panes now (normally at the first show).
    void buildRows();
    void chainRowsFocus();

    // "openPane" {"openIt", "tag", "sender"}.
    void openPane(const settingskeys::OpenPane &notice);

protected:
    QVSettingsCntrl() = default;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void initializeViews();
    void animateRow(qint64 row, bool open);

    QPointer<QWidget> m_tableView;
    std::weak_ptr<QVSourceItem> m_sourceItem;
    std::vector<std::unique_ptr<QVSettingsPaneCntrl>> m_settingsPanes;
    std::vector<QPointer<QVSettingsTableRowView>> m_viewsList;
    std::vector<QPointer<QVariantAnimation>> m_animations;
    QPointer<QScrollArea> m_scrollArea;
    QPointer<QWidget> m_footer;
    platform::ObserverToken m_openPaneToken;
    bool m_rowsBuilt = false;
};
