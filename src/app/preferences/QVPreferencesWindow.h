#pragma once

#include "app/preferences/QVPreferencesResult.h"

#include <QAction>
#include <QCheckBox>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>

class QVPreferencesDelegate;

// The preferences window: a general pane ("show_result_when_paused",
// "launch_at_login") and a result pane, made on the first switch, chosen
// from a toolbar whose actions carry the pane tags (0 general, 1 result).
// The controls are read from platform::UserDefaults and written on change;
// a change of "launch_at_login", by the box, a revert or anyone else,
// applies the login item. One controller for the life of the process.
// Main thread.
class QVPreferencesWindow : public QObject
{
    Q_OBJECT
public:
    static constexpr char kGeneralIdentifier[] = "general";
    static constexpr char kResultIdentifier[] = "result";
    static constexpr char kLaunchAtLogin[] = "launch_at_login";

    explicit QVPreferencesWindow(QVPreferencesDelegate *delegate, QObject *parent = nullptr);
    ~QVPreferencesWindow() override;

    // YES: application-modal; NO: shown and brought to the front.
    void openWindowInModal(bool modal);
    void openWindowSelectingTab(const QString &identifier);
    void toolbarAction(QAction *item);
    void restoreValues();
    void restoreWarnings();
    // Applies "launch_at_login" to the login item. A failure shows
    // "login_error"; a failed enable unticks the box and stores NO.
    void setLoginEnabled();

    QMainWindow *window() const { return m_window; }
    QToolBar *toolbar() const { return m_toolbar; }
    QStackedWidget *mainTab() const { return m_mainTab; }
    QCheckBox *showDupesWhenPausedBtn() const { return m_showDupesWhenPausedBtn; }
    QCheckBox *launchAtLoginBtn() const { return m_launchAtLoginBtn; }
    QPushButton *restoreButton() const { return m_restoreBtn; }
    QPushButton *restoreWarningsButton() const { return m_restoreWarningsBtn; }
    QAction *toolbarItem(const QString &identifier) const;
    QVPreferencesResult *resultCntrl() const { return m_resultCntrl; }
    QString originaleTitle() const { return m_originaleTitle; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void refresh();
    QWidget *paneForTag(int tag) const;
    int paneWidth() const;
    int paneHeight(int tag) const;

    QVPreferencesDelegate *m_delegate;
    QPointer<QMainWindow> m_window;
    QPointer<QToolBar> m_toolbar;
    QPointer<QStackedWidget> m_mainTab;
    QPointer<QWidget> m_generalSuperView;
    QPointer<QWidget> m_resultSuperview;
    QPointer<QCheckBox> m_showDupesWhenPausedBtn;
    QPointer<QCheckBox> m_launchAtLoginBtn;
    QPointer<QPushButton> m_restoreBtn;
    QPointer<QPushButton> m_restoreWarningsBtn;
    QPointer<QVPreferencesResult> m_resultCntrl;
    QString m_originaleTitle;
    int m_generalHeight = 150;
    int m_resultHeight = 170;
    int m_toolbarHeight = 0;
    quint64 m_observer = 0;
    bool m_applyingLogin = false;
};
