/*
 * Builds the popover, a frameless tool window with a button bar above one content area, and places
 * it next to the status item. The content area shows either the first-run view or the main view,
 * switched by setupPopover. Menu and preferences clicks go to the callbacks given at construction,
 * while detaching is posted as a notice. The popover hides itself on Escape and when the
 * application becomes inactive.
 */
#include "app/interface/QVPopoverCntrl.h"

#include "app/interface/QVInterfaceKeys.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

// The localized text doubles as the accessible name. Two pixels less than the bar leave room for
// its one-pixel margins above and below.
QToolButton *QVPopoverCntrl::barButton(QWidget *parent, const QString &textKey, const QString &objectName)
{
    auto *button = new QToolButton(parent);
    button->setText(platform::localizedString(textKey));
    button->setAccessibleName(button->text());
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedHeight(kTopMargin - 2);
    return button;
}

// Both views become children of the content area, so the popover owns them from here on. It starts
// in the state without sources.
QVPopoverCntrl::QVPopoverCntrl(QWidget *firstView, QWidget *mainView, Actions actions)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_firstView(firstView),
      m_mainView(mainView), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("popover"));
    setAccessibleName(platform::localizedString(QStringLiteral("popover_name")));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setFixedHeight(kTopMargin);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 1, 4, 1);
    m_menuBtn = barButton(bar, QStringLiteral("popover_menu_button"), QStringLiteral("popoverMenuButton"));
    m_menu = new QMenu(this);
    // The tag, not the position, identifies an entry to the callback: the fourth one sends 5.
    const QList<QPair<int, QString>> items{
        {1, QStringLiteral("menu_about")},         {2, QStringLiteral("menu_newsletter")},
        {3, QStringLiteral("menu_more_products")}, {5, QStringLiteral("menu_manual")},
        {6, QStringLiteral("menu_welcome")},       {7, QStringLiteral("menu_contact_support")}};
    for (const auto &[tag, key] : items) {
        QAction *action = m_menu->addAction(platform::localizedString(key));
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { appMenuAction(tag); });
    }
    m_menuBtn->setMenu(m_menu);
    m_menuBtn->setPopupMode(QToolButton::InstantPopup);
    m_prefsBtn = barButton(bar, QStringLiteral("popover_preferences_button"), QStringLiteral("popoverPreferencesButton"));
    connect(m_prefsBtn, &QToolButton::clicked, this, &QVPopoverCntrl::preferenceaAction);
    m_detachBtn = barButton(bar, QStringLiteral("detach_button"), QStringLiteral("detachButton"));
    connect(m_detachBtn, &QToolButton::clicked, this, &QVPopoverCntrl::detachAction);
    barLayout->addWidget(m_menuBtn);
    barLayout->addWidget(m_prefsBtn);
    barLayout->addStretch(1);
    barLayout->addWidget(m_detachBtn);
    layout->addWidget(bar);

    m_content = new QWidget(this);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content, 1);

    if (m_mainView) {
        m_mainView->setParent(m_content);
        // An explicit hide keeps the main view hidden when the popover itself is shown.
        m_mainView->hide();
    }
    placeView(m_firstView);
    setFixedSize(kWidth, kHeightWithoutSources);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &QVPopoverCntrl::applicationStateDidChange);
}

QVPopoverCntrl::~QVPopoverCntrl() = default;

// Used for both views; null is ignored. The final show is needed because setParent hides a widget
// and setupPopover hides the view it takes out.
void QVPopoverCntrl::placeView(QWidget *view)
{
    if (!view)
        return;
    view->setParent(m_content);
    view->setMinimumSize(100, 100);
    m_content->layout()->addWidget(view);
    view->show();
}

// The view taken out remains a hidden child of the content area, ready to be placed again. Without
// sources there is work only after an earlier switch to the main view, since the constructor has
// already placed the first view.
void QVPopoverCntrl::setupPopover(bool withSources)
{
    if (withSources) {
        if (m_firstView) {
            m_content->layout()->removeWidget(m_firstView);
            m_firstView->hide();
        }
        setFixedSize(kWidth, kHeightWithSources);
        placeView(m_mainView);
        m_firstViewReplaced = true;
    } else if (m_firstViewReplaced) {
        if (m_mainView) {
            m_content->layout()->removeWidget(m_mainView);
            m_mainView->hide();
        }
        setFixedSize(kWidth, kHeightWithoutSources);
        placeView(m_firstView);
        m_firstViewReplaced = false;
    }
}

// Picks the top-left corner from the icon, else the pointer, else the top right of the screen.
// Example: a 400 x 500 popover, a 24 x 24 icon at (1800, 0) and an available area of 1920 x 1056
// from (0, 24). Centring gives x = 1800 + 12 - 200 = 1612, and y = 24, just below the icon. The
// right edge then limits x to 1920 - 400 = 1520.
QPoint QVPopoverCntrl::popoverOrigin(const QRect &iconGeometry, const QSize &size, const QRect &available,
                                     const std::optional<QPoint> &pointer)
{
    QPoint origin;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty()) {
        const int x = iconGeometry.left() + iconGeometry.width() / 2 - size.width() / 2;
        // An icon in the lower half means a panel at the bottom, so the popover opens upwards.
        const bool iconAtBottom = iconGeometry.center().y() > available.center().y();
        const int y = iconAtBottom ? iconGeometry.top() - size.height() : iconGeometry.bottom() + 1;
        origin = QPoint(x, y);
    } else if (pointer) {
        origin = QPoint(pointer->x() - size.width() / 2, pointer->y());
        if (pointer->y() > available.center().y())
            origin.setY(pointer->y() - size.height());
    } else {
        origin = QPoint(available.right() + 1 - size.width(), available.top());
    }
    // Kept inside the screen's available area.
    origin.setX(qBound(available.left(), origin.x(), qMax(available.left(), available.right() + 1 - size.width())));
    // QRect's right and bottom are the last pixels inside, hence the + 1. When the popover is
    // larger than the area, qMax keeps the upper bound from dropping below the lower one, and the
    // popover sticks to the left or top edge.
    origin.setY(qBound(available.top(), origin.y(), qMax(available.top(), available.bottom() + 1 - size.height())));
    return origin;
}

// With no usable icon geometry the mouse position stands in, but only if it lies on a screen;
// otherwise the primary screen's corner is used.
void QVPopoverCntrl::showRelativeToIcon(const QRect &iconGeometry)
{
    std::optional<QPoint> pointer;
    QScreen *screen = nullptr;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty()) {
        screen = QGuiApplication::screenAt(iconGeometry.center());
    } else {
        const QPoint cursor = QCursor::pos();
        screen = QGuiApplication::screenAt(cursor);
        if (screen)
            pointer = cursor;
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Moved before it is shown, so it doesn't appear elsewhere first; activating it then lets it
    // receive the Escape key.
    move(popoverOrigin(iconGeometry, size(), available, pointer));
    show();
    raise();
    activateWindow();
}

// Only announces the wish; the popover neither hides nor moves its views here.
void QVPopoverCntrl::detachAction()
{
    platform::NotificationCenter::defaultCenter().post(QString(interfacekeys::DetachWindow::kName),
                                                       interfacekeys::DetachWindow{});
}

void QVPopoverCntrl::appMenuAction(int tag)
{
    if (m_actions.appMenuAction)
        m_actions.appMenuAction(tag);
}

void QVPopoverCntrl::preferenceaAction()
{
    if (m_actions.preferenceaAction)
        m_actions.preferenceaAction();
}

// Asks at both levels, since a modal window need not be a widget.
bool QVPopoverCntrl::aModalDialogIsUp()
{
    return QApplication::activeModalWidget() != nullptr || QGuiApplication::modalWindow() != nullptr;
}

// Reacts to the whole application losing focus, so switching to another of its windows leaves the
// popover open. A modal dialog also keeps it open, as the dialog may be what took the focus.
void QVPopoverCntrl::applicationStateDidChange(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationInactive && isVisible() && !aModalDialogIsUp())
        hide();
}

void QVPopoverCntrl::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed here; other keys get the default handling.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
