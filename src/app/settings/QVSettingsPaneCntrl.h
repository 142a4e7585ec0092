#pragma once

#include "app/settings/QVSettingsTableCellView.h"
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QToolButton;
class QVSourceItem;
class QWidget;

// The base of the settings panes (1 Info, 2 Criteria, 3 Limitation). A pane
// is made with its accordion, without widgets; its content is built and
// embedded once, the first time its row is shown (initializeViewWithDictionary),
// so a source whose settings are never shown costs no widgets. Main thread.
class QVSettingsPaneCntrl : public QObject
{
    Q_OBJECT
public:
    ~QVSettingsPaneCntrl() override;

    // {"name", "iconName", "tableView" (QWidget *), "sourceItem"
    // (std::shared_ptr<QVSourceItem>), "isOpen"}.
    void setItemsWithDict(const QVariantMap &dict);

    // {"row"}: does its work only while the pane is not installed.
    virtual void initializeViewWithDictionary(const QVariantMap &dict) = 0;
    void initializeTableViewWithRow(qint64 row);
    // Embeds view into the pane's cell below its header.
    void addSearchesView(QWidget *view);
    // Shows the help text of sender's "tag" property in the shared popover
    // beside sender; a second call while it is shown closes it.
    void infoAction(QWidget *sender);
    // The help text key and the popover edge of a sender tag; false for any
    // other tag.
    static bool helpForTag(qint64 tag, QString *key, int *edge);

    QString name() const { return m_name; }
    QPixmap icon() const { return m_icon; }
    // The header's icon by its name, so that it follows the appearance.
    QString iconName() const { return m_iconName; }
    static constexpr int kIconSide = 40;
    QWidget *view() const { return m_view; }
    QWidget *panesTableView() const { return m_panesTableView; }
    std::shared_ptr<QVSourceItem> sourceItem() const { return m_sourceItem.lock(); }
    qint64 panesTableViewRow() const { return m_panesTableViewRow; }
    qint64 tag() const { return m_tag; }
    bool paneIsInstalled() const { return m_paneIsInstalled; }
    bool isOpen() const { return m_isOpen; }
    void setIsOpen(bool open);
    // The settings tab that holds the accordion is shown.
    bool settingsShown() const { return m_settingsShown; }
    void setSettingsShown(bool shown);
    // Open and its tab shown: the pane's content can be seen.
    bool isInView() const { return m_isOpen && m_settingsShown; }

    void setCellView(QVSettingsTableCellView *cell) { m_cellView = cell; }
    QVSettingsTableCellView *cellView() const { return m_cellView; }

protected:
    explicit QVSettingsPaneCntrl(qint64 tag);
    // Runs onMain on the main thread after each announcement of key by the
    // source (made on any thread), as long as the pane exists. The base ends
    // every observation of the pane when it goes away.
    void observeSourceKey(const QString &key, std::function<void()> onMain);
    // A help button for infoAction with the sender tag.
    QToolButton *makeHelpButton(QWidget *parent, qint64 tag);
    // isInView changed.
    virtual void viewVisibilityChanged(bool inView);

private:
    QString m_name;
    QPixmap m_icon;
    QString m_iconName;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_panesTableView;
    std::weak_ptr<QVSourceItem> m_sourceItem;
    QPointer<QVSettingsTableCellView> m_cellView;
    qint64 m_panesTableViewRow = -1;
    qint64 m_tag;
    bool m_paneIsInstalled = false;
    bool m_isOpen = false;
    bool m_settingsShown = false;
};
