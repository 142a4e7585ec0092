/*
 * Builds the detached main window and swaps its content between a first view of fixed size and a
 * resizable working view. The constructor makes both views but lays out just the first one.
 * setupWindow exchanges them and sets the size limits, then resizeWindow picks the geometry; in
 * the other order the limits of the previous layout would still clamp the new frame. The stored
 * frame is four integers, and resizeWindow reads it for the working layout alone.
 */
#include "app/interface/QVWindowCntrl.h"

#include "app/content/QVMainContentViewCntrl.h"
#include "app/interface/QVInterfaceKeys.h"
#include "app/interface/QVMainViews.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVPopoverCntrl.h"
#include "library/interface/QVWindowPlacement.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"

#include <QHBoxLayout>
#include <QMenuBar>
#include <QToolButton>
#include <QVBoxLayout>

QVWindowCntrl::QVWindowCntrl(QMenuBar *menuBar, bool withReattach, QObject *parent)
    : QObject(parent), m_window(new QVMainWindow)
{
    m_window->setObjectName(QStringLiteral("mainWindow"));
    m_window->setWindowTitle(QStringLiteral("Velmora"));
    m_window->setAccessibleName(QStringLiteral("Velmora"));
    if (menuBar)
        m_window->setMenuBar(menuBar);

    auto *central = new QWidget(m_window);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *toolbar = new QWidget(central);
    toolbar->setFixedHeight(kTitleOffset);
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(4, 1, 4, 1);
    toolbarLayout->addStretch(1);
    m_reattachBtn =
        QVPopoverCntrl::barButton(toolbar, QStringLiteral("reattach_button"), QStringLiteral("reattachButton"));
    connect(m_reattachBtn, &QToolButton::clicked, this, &QVWindowCntrl::rettachAction);
    toolbarLayout->addWidget(m_reattachBtn);
    // The button's parent is already the bar, so both can be switched here, before the bar enters
    // the layout. The window is still hidden, so nothing appears yet.
    setReattachShown(withReattach);
    layout->addWidget(toolbar);
    m_content = new QWidget(central);
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content, 1);
    m_window->setCentralWidget(central);

    // The content host exists before the registry loads, so "createView" finds it.
    m_contentCntrl = new QVMainContentViewCntrl(m_content);
    // QObject children are deleted after the destructor's body has run, so the content controller
    // outlives the window deleted there.
    m_contentCntrl->setParent(this);
    m_mainView = mainViews().makeWindowMainView(m_contentCntrl->view(), m_content);
    m_mainView->setObjectName(QStringLiteral("windowMainView"));
    // Kept out of the layout and explicitly hidden until setupWindow(true) puts it in, so a window
    // shown before that has just the first view.
    m_mainView->hide();
    m_firstView = mainViews().makeFirstView(m_content);
    contentLayout->addWidget(m_firstView);
}

// A hidden bar takes no room in the layout, so without the button its 24 pixels go to the content
// below.
void QVWindowCntrl::setReattachShown(bool shown)
{
    if (!m_reattachBtn)
        return;
    m_reattachBtn->setVisible(shown);
    if (QWidget *toolbar = m_reattachBtn->parentWidget())
        toolbar->setVisible(shown);
}

QVWindowCntrl::~QVWindowCntrl()
{
    // The pointer is null if the window was destroyed earlier, and deleting null does nothing.
    delete m_window.data();
}

void QVWindowCntrl::initializeWindow(bool withSources)
{
    setupWindow(withSources);
    resizeWindow(withSources);
}

void QVWindowCntrl::setupWindow(bool withSources)
{
    auto *contentLayout = m_content->layout();
    // Read before any flag changes, so that a window hidden on entry is not brought up at the end.
    const bool wasVisible = m_window->isVisible();
    if (withSources) {
        m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, true);
        // The 500 x 350 maximum is lifted before the 750 x 540 minimum is set, so the minimum is
        // at no point above the maximum.
        m_window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_window->setMinimumSize(kMinWidth, kMinHeight);
        if (m_firstView) {
            contentLayout->removeWidget(m_firstView);
            m_firstView->hide();
        }
        // On a repeated call the view is already laid out; addWidget takes it out first, so it is
        // not entered twice.
        contentLayout->addWidget(m_mainView);
        m_mainView->show();
        m_firstViewReplaced = true;
    } else if (m_firstViewReplaced) {
        m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        // Qt refuses a maximum below the minimum: the minimum comes down first.
        m_window->setMinimumSize(kFirstViewWidth, kFirstViewHeight);
        m_window->setMaximumSize(kFirstViewWidth, kFirstViewHeight);
        contentLayout->removeWidget(m_mainView);
        m_mainView->hide();
        contentLayout->addWidget(m_firstView);
        m_firstView->show();
        m_firstViewReplaced = false;
    } else {
        // The first view is still in place, so there is nothing to swap. Equal minimum and maximum
        // keep the user from resizing the window.
        m_window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        m_window->setMinimumSize(kFirstViewWidth, kFirstViewHeight);
        m_window->setMaximumSize(kFirstViewWidth, kFirstViewHeight);
    }
    // Changing the window's flags hides it.
    if (wasVisible && !m_window->isVisible())
        m_window->show();
}

// The height decides first: 800 x 600 stays as it is, and 600 x 700 is only widened to 750 x 700.
QRect QVWindowCntrl::workFrameFromSaved(const QRect &saved)
{
    if (saved.height() >= kMinHeight && saved.width() >= kMinWidth)
        return saved;
    if (saved.height() >= kMinHeight)
        return QRect(saved.topLeft(), QSize(kMinWidth, saved.height()));
    // Too low, whatever its width: 900 x 500 at (100, 50) becomes 750 x 540 at (100, 74).
    return QRect(saved.left(), saved.top() + kTitleOffset, kMinWidth, kMinHeight);
}

QRect QVWindowCntrl::firstViewFrameFrom(const QRect &current)
{
    return QRect(current.left(), current.top() + kTitleOffset, kFirstViewWidth, kFirstViewHeight);
}

QRect QVWindowCntrl::savedFrame()
{
    const QVariantList values = platform::standardUserDefaults().arrayForKey(QString::fromLatin1(kFrameKey));
    if (values.size() != 4)
        return QRect();
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = values.at(i).toInt(&ok);
        if (!ok)
            return QRect();
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return QRect();
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

void QVWindowCntrl::saveFrame() const
{
    // geometry() leaves out the window manager's frame, as setGeometry() does, so saving and
    // restoring speak of the same rectangle.
    const QRect frame = m_window->geometry();
    platform::standardUserDefaults().setArray(
        QVariantList{qint64(frame.x()), qint64(frame.y()), qint64(frame.width()), qint64(frame.height())},
        QString::fromLatin1(kFrameKey));
}

void QVWindowCntrl::resizeWindow(bool withSources)
{
    QRect frame;
    if (withSources) {
        QRect saved = savedFrame();
        // With nothing stored, the height of 0 is deliberate input for workFrameFromSaved: it
        // falls into the last case there and gives 750 x 540 at the window's present left edge, 24
        // lower.
        if (saved.isEmpty())
            saved = QRect(m_window->geometry().topLeft(), QSize(kMinWidth, 0));
        frame = workFrameFromSaved(saved);
    } else {
        frame = firstViewFrameFrom(m_window->geometry());
    }
    setGeometryKeptOnScreen(frame);
}

void QVWindowCntrl::setGeometryKeptOnScreen(const QRect &frame)
{
    const QRect kept = AdjustRect(QRectF(frame)).toRect();
    // An empty answer from AdjustRect leaves the requested frame in use, which from resizeWindow
    // is at least 500 x 350.
    m_window->setGeometry(kept.isEmpty() ? frame : kept);
}

void QVWindowCntrl::rettachAction()
{
    // Nothing but the post happens here: the window is not hidden and its frame is not saved.
    platform::NotificationCenter::defaultCenter().post(QString(interfacekeys::kReattachWindow),
                                                       interfacekeys::ReattachWindow{});
}
