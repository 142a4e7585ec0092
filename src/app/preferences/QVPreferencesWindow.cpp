/*
 * Runs the preferences window: a toolbar picks one of two panes in a stacked widget, and the
 * second pane is built when first chosen. The boxes write to the shared settings, and refresh
 * reads them back. The login box takes a longer way: it stores the flag, the observer added in the
 * constructor hears of it and calls setLoginEnabled on the main thread, and that has QVLoginItem
 * change the autostart entry. If enabling fails, the flag is set back to off, with m_applyingLogin
 * raised so that observer work run during that write does nothing.
 */
#include "app/preferences/QVPreferencesWindow.h"

#include "library/interface/QVCheckBoxPainter.h"
#include "app/preferences/QVLoginItem.h"
#include "app/preferences/QVPreferencesDelegate.h"
#include "app/preferences/QVPreferencesResult.h"
#include "library/QVErrorDelegate.h"
#include "library/interface/QVAnimationFactor.h"
#include "platform/Log.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MainThread.h"

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>

#include <cerrno>
#include <cstring>

namespace {

const QString kShowWhenPausedKey = QStringLiteral("show_result_when_paused");

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

} // namespace

QVPreferencesWindow::QVPreferencesWindow(QVPreferencesDelegate *delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate)
{
    buildWindow();
    // A change by the box, by a revert or by anyone else applies the login item.
    QPointer<QVPreferencesWindow> guard(this);
    // The callback holds a guarded pointer instead of this, because work handed to runOnMain may
    // come up after this object is gone; it then finds null and stops.
    m_observer = platform::UserDefaults::standardUserDefaults().addObserver(
        QLatin1String(kLaunchAtLogin), [guard](const QString &) {
            // Widgets may be touched on the main thread only, and the flag is tested there too,
            // when the work runs and not when it is handed over.
            platform::runOnMain([guard] {
                if (guard && !guard->m_applyingLogin) {
                    guard->setLoginEnabled();
                    guard->refresh();
                }
            });
        });
}

QVPreferencesWindow::~QVPreferencesWindow()
{
    // The observer goes first, so that no change of the setting starts new work during the
    // teardown.
    platform::UserDefaults::standardUserDefaults().removeObserver(m_observer);
    // The controller deletes its view, which thereby leaves the window's widget tree before the
    // window deletes its own children.
    delete m_resultCntrl;
    // Its destruction hides it: no notice from a half-destroyed window.
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_window;
}

void QVPreferencesWindow::buildWindow()
{
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("Preferences"));
    m_originaleTitle = text("preferences_title");
    m_window->setWindowTitle(m_originaleTitle);
    m_toolbar = new QToolBar;
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Otherwise the context menu of the main window would offer to hide the toolbar, and with it
    // the items that switch panes.
    m_toolbar->toggleViewAction()->setVisible(false);
    m_toolbar->setAccessibleName(m_originaleTitle);
    m_window->addToolBar(m_toolbar);
    // The group is exclusive: checking one item unchecks the other.
    auto *group = new QActionGroup(m_toolbar);
    const struct
    {
        const char *identifier;
        const char *label;
        const char *icon;
        // Also the index of the pane's page in m_mainTab. toolbarAction compares the two, so the
        // pages have to be added in the order of these tags.
        int tag;
    } items[] = {{kGeneralIdentifier, "pref_general", "preferences-system", 0},
                 {kResultIdentifier, "pref_result", "view-list-details", 1}};
    for (const auto &item : items) {
        QAction *action = m_toolbar->addAction(QIcon::fromTheme(QString::fromLatin1(item.icon)), text(item.label));
        action->setObjectName(QString::fromLatin1(item.identifier));
        action->setData(item.tag);
        action->setCheckable(true);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, action] { toolbarAction(action); });
        // The panes are chosen from the keyboard too: Tab reaches the items, Space picks one.
        if (QWidget *button = m_toolbar->widgetForAction(action)) {
            button->setFocusPolicy(Qt::StrongFocus);
            button->setAccessibleName(action->text());
        }
    }

    m_mainTab = new QStackedWidget;
    m_mainTab->setObjectName(QStringLiteral("mainTab"));
    m_generalSuperView = new QWidget;
    m_generalSuperView->setObjectName(QStringLiteral("generalSuperView"));
    m_showDupesWhenPausedBtn = new QCheckBox(text("pref_show_when_paused"));
    m_showDupesWhenPausedBtn->setObjectName(QStringLiteral("showDupesWhenPausedBtn"));
    m_showDupesWhenPausedBtn->setAccessibleName(m_showDupesWhenPausedBtn->text());
    m_launchAtLoginBtn = new QCheckBox(text("pref_launch_at_login"));
    m_launchAtLoginBtn->setObjectName(QStringLiteral("launchAtLoginBtn"));
    m_launchAtLoginBtn->setAccessibleName(m_launchAtLoginBtn->text());
    // The style's boxes all but vanish on a dark palette.
    QVCheckBoxPainter::useFor(m_showDupesWhenPausedBtn);
    QVCheckBoxPainter::useFor(m_launchAtLoginBtn);
    m_restoreBtn = new QPushButton(text("pref_restore_defaults"));
    m_restoreBtn->setObjectName(QStringLiteral("restoreGeneralBtn"));
    m_restoreBtn->setAccessibleName(m_restoreBtn->text());
    m_restoreWarningsBtn = new QPushButton(text("pref_restore_warnings"));
    m_restoreWarningsBtn->setObjectName(QStringLiteral("restoreWarningsBtn"));
    m_restoreWarningsBtn->setAccessibleName(m_restoreWarningsBtn->text());
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_restoreWarningsBtn);
    buttons->addStretch();
    buttons->addWidget(m_restoreBtn);
    auto *general = new QVBoxLayout(m_generalSuperView);
    general->addWidget(m_showDupesWhenPausedBtn);
    general->addWidget(m_launchAtLoginBtn);
    general->addStretch();
    general->addLayout(buttons);
    // An empty page for now, so that index 1 exists; toolbarAction puts the result view into its
    // layout later.
    m_resultSuperview = new QWidget;
    m_resultSuperview->setObjectName(QStringLiteral("resultSuperview"));
    (new QVBoxLayout(m_resultSuperview))->setContentsMargins(0, 0, 0, 0);
    m_mainTab->addWidget(m_generalSuperView);
    m_mainTab->addWidget(m_resultSuperview);
    m_window->setCentralWidget(m_mainTab);
    m_window->installEventFilter(this); // Escape closes it
    // Measured once the items are in, from the size hint, as nothing has been laid out yet. The
    // window heights set here and in toolbarAction are a pane's height plus this.
    m_toolbarHeight = m_toolbar->sizeHint().height();
    m_window->resize(paneWidth(), paneHeight(0) + m_toolbarHeight);

    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    connect(m_showDupesWhenPausedBtn, &QCheckBox::toggled, this,
            [&defaults](bool on) { defaults.setBool(on, kShowWhenPausedKey); });
    // The observer applies the login item.
    connect(m_launchAtLoginBtn, &QCheckBox::toggled, this,
            [&defaults](bool on) { defaults.setBool(on, QLatin1String(kLaunchAtLogin)); });
    connect(m_restoreBtn, &QPushButton::clicked, this, &QVPreferencesWindow::restoreValues);
    connect(m_restoreWarningsBtn, &QPushButton::clicked, this, &QVPreferencesWindow::restoreWarnings);
    // The handlers are already connected, so it is the signal blocking in refresh that keeps this
    // first fill from writing settings and reaching the login item.
    refresh();

    // The general pane first, titled after its item.
    QAction *generalItem = toolbarItem(QLatin1String(kGeneralIdentifier));
    // Done by hand: the first page added is current already, so toolbarAction would return at once
    // for tag 0 and leave the title without the pane's name.
    generalItem->setChecked(true);
    m_mainTab->setCurrentIndex(0);
    m_window->setWindowTitle(QStringLiteral("%1 - %2").arg(m_originaleTitle, generalItem->text()));
}

// Compares the identifier with the object names set in buildWindow, ignoring case. An unknown one
// gives null, which openWindowSelectingTab answers by doing nothing, not even showing the window.
QAction *QVPreferencesWindow::toolbarItem(const QString &identifier) const
{
    for (QAction *action : m_toolbar->actions())
        if (action->objectName().compare(identifier, Qt::CaseInsensitive) == 0)
            return action;
    return nullptr;
}

void QVPreferencesWindow::openWindowInModal(bool modal)
{
    // Set before show(), since a change of modality has no effect on a window that is already
    // visible until it is hidden and shown again.
    m_window->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    // Settings may have changed while the window was closed.
    refresh();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QVPreferencesWindow::openWindowSelectingTab(const QString &identifier)
{
    QAction *item = toolbarItem(identifier);
    if (!item)
        return;
    // setChecked does not emit triggered, so the switch itself needs the direct call that follows.
    item->setChecked(true);
    toolbarAction(item);
    m_window->show();
    m_window->raise();
}

// Tag 1 gives the general pane as long as the result controller does not exist, so toolbarAction
// creates that before asking.
QWidget *QVPreferencesWindow::paneForTag(int tag) const
{
    return tag == 1 && m_resultCntrl ? m_resultCntrl->view() : m_generalSuperView.data();
}

void QVPreferencesWindow::toolbarAction(QAction *item)
{
    if (!item)
        return;
    const int tag = item->data().toInt();
    // Choosing the current pane again neither fades nor resizes, so a height the user has set is
    // kept.
    if (tag == m_mainTab->currentIndex())
        return;
    // Built once and then kept; later switches reuse the same controller and view.
    if (tag == 1 && !m_resultCntrl) {
        m_resultCntrl = new QVPreferencesResult(m_delegate, this);
        m_resultSuperview->layout()->addWidget(m_resultCntrl->view());
    }
    QWidget *pane = paneForTag(tag);
    m_mainTab->setCurrentIndex(tag == 1 ? 1 : 0);
    m_window->setWindowTitle(QStringLiteral("%1 - %2").arg(m_originaleTitle, item->text()));

    // The new rectangle keeps the window's x and top edge, and its width
    // unless the pane needs more.
    QRect frame = m_window->geometry();
    // If 480 is enough, a window 900 wide stays 900. The height, in contrast, is always replaced
    // by what the new pane needs.
    frame.setWidth(std::max(frame.width(), paneWidth()));
    frame.setHeight(paneHeight(tag) + m_toolbarHeight);

    // A scaled duration of 0 turns that animation off: the pane then appears at once, and the
    // window takes its new frame in one step.
    const int fade = QVAnimationFactor::scaled(500);
    const int resize = QVAnimationFactor::scaled(250);
    if (fade > 0) {
        auto *effect = new QGraphicsOpacityEffect(pane);
        effect->setOpacity(0);
        // The pane takes ownership of the effect and deletes the one before it. Each fade is a
        // child of its effect, so one still running on this pane ends along with it.
        pane->setGraphicsEffect(effect);
        auto *animation = new QPropertyAnimation(effect, "opacity", effect);
        animation->setDuration(fade);
        animation->setEndValue(1.0);
        // Once the fade is over the effect is removed, and the pane is painted directly again.
        connect(animation, &QPropertyAnimation::finished, pane, [pane] { pane->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (resize > 0) {
        auto *animation = new QPropertyAnimation(m_window, "geometry", m_window);
        animation->setDuration(resize);
        // No start value is set, so the movement begins at the geometry the window has when it
        // starts.
        animation->setEndValue(frame);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_window->setGeometry(frame);
    }
}

// The widest need of the panes built so far, and at least 480. It does not depend on the chosen
// tag, so going back to a narrower pane asks for no other width.
int QVPreferencesWindow::paneWidth() const
{
    int width = std::max(480, m_generalSuperView->sizeHint().width());
    if (m_resultCntrl)
        width = std::max(width, m_resultCntrl->view()->sizeHint().width());
    return width;
}

int QVPreferencesWindow::paneHeight(int tag) const
{
    // At least the height its texts need at the font in use.
    if (tag == 1 && m_resultCntrl)
        return std::max(m_resultHeight, m_resultCntrl->view()->sizeHint().height());
    // The toolbar is not included; callers add m_toolbarHeight.
    return std::max(m_generalHeight, m_generalSuperView->sizeHint().height());
}

void QVPreferencesWindow::refresh()
{
    const platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    // With signals on, setChecked would write the settings again, and a changed login box would
    // set off the observer, which itself calls refresh.
    const QSignalBlocker b1(m_showDupesWhenPausedBtn), b2(m_launchAtLoginBtn);
    m_showDupesWhenPausedBtn->setChecked(defaults.boolForKey(kShowWhenPausedKey));
    m_launchAtLoginBtn->setChecked(defaults.boolForKey(QLatin1String(kLaunchAtLogin)));
    if (m_resultCntrl)
        m_resultCntrl->refresh();
}

// The revert may already have led to setLoginEnabled through the observer. Running it again does
// no harm: QVLoginItem writes the same entry once more or finds nothing left to remove.
void QVPreferencesWindow::restoreValues()
{
    if (m_delegate)
        m_delegate->revertToInitialValuesInDictionary(m_delegate->defaultGeneralPreferences());
    // The login item follows the revert even when no observer was told of it.
    setLoginEnabled();
    refresh();
}

// None of the controls in either pane shows these flags, so no refresh follows.
void QVPreferencesWindow::restoreWarnings()
{
    if (m_delegate)
        m_delegate->revertToInitialValuesInDictionary(m_delegate->initialWarningValues());
}

// Takes the wanted state from the settings and not from the box, so it serves the box, a revert
// and a change from elsewhere alike. After a failed disabling the flag stays off and just the
// error is reported.
void QVPreferencesWindow::setLoginEnabled()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    const bool enabled = defaults.boolForKey(QLatin1String(kLaunchAtLogin));
    QString reason;
    if (QVLoginItem::setEnabled(enabled, &reason))
        return;
    qCWarning(lcVelmora).noquote() << "SMLoginItemSetEnabled failed:" << reason;
    if (enabled) {
        // The box shows what is true: no login item.
        m_applyingLogin = true;
        // This write can notify the observer in turn. With m_applyingLogin raised, work that runs
        // at once skips its call, which would otherwise enter this method again from within
        // itself.
        defaults.setBool(false, QLatin1String(kLaunchAtLogin));
        m_applyingLogin = false;
        refresh();
    }
    // The message carries the fixed system text for EINVAL, while the actual reason goes to the
    // log. strerror answers in the locale's encoding, hence fromLocal8Bit.
    QVErrorDelegate::sharedControl()->showError(QStringLiteral("login_error"),
                                                QString::fromLocal8Bit(std::strerror(EINVAL)));
}

bool QVPreferencesWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A key press the focused control does not accept travels up to the window, so Escape works
    // from the boxes and buttons too. close() merely hides the window, as it is not set to be
    // deleted on closing, and it can be opened again.
    if (watched == m_window && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_window->close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
