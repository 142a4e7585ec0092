#pragma once

#include "platform/notifications/ObserverToken.h"

#include <QPointer>
#include <QString>

#include <memory>

#include <QMenu>

// What the content panes read and set of the application delegate: the shown
// selection, the Quick Look flag, the removal flag and the File and View menus
// of the main menu (their items found by QAction::data() as tag). The shell's
// delegate installs one of its own; the default keeps the values itself and
// follows "resultSelectionDidChange" for the selection. Main thread only.
class QVContentAppDelegate
{
public:
    QVContentAppDelegate();
    virtual ~QVContentAppDelegate();

    virtual QString selectedFileName() const { return m_selectedFileName; }
    virtual void setSelectedFileName(const QString &name) { m_selectedFileName = name; }
    virtual bool quickLookPanelIsVisible() const { return m_quickLookPanelIsVisible; }
    virtual void setQuickLookPanelIsVisible(bool visible) { m_quickLookPanelIsVisible = visible; }
    virtual bool isRemoving() const { return m_isRemoving; }
    virtual void setIsRemoving(bool removing) { m_isRemoving = removing; }
    virtual QMenu *fileMenu() const { return m_fileMenu; }
    virtual QMenu *viewMenu() const { return m_viewMenu; }
    void setMenus(QMenu *fileMenu, QMenu *viewMenu);

private:
    QString m_selectedFileName;
    bool m_quickLookPanelIsVisible = false;
    bool m_isRemoving = false;
    QPointer<QMenu> m_fileMenu;
    QPointer<QMenu> m_viewMenu;
    platform::ObserverToken m_selectionObserver;
};

// The delegate in use (never null) and its replacement (null: a new default).
std::shared_ptr<QVContentAppDelegate> contentAppDelegate();
void setContentAppDelegate(std::shared_ptr<QVContentAppDelegate> delegate);
