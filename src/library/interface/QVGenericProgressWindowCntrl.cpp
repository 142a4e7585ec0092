/*
 * Builds and runs a progress dialog that a job controls and the user cannot dismiss. create()
 * makes the controller on the main thread and ties it to a deleter that destroys it there too,
 * whichever thread drops the last reference. The stop button only raises an atomic flag and leaves
 * the window open. showWindow() and closeWindow() show and hide the same dialog, while the event
 * filter holds back close requests and Escape.
 */
#include "library/interface/QVGenericProgressWindowCntrl.h"

#include "library/interface/QVMovableWindow.h"

#include "library/QVNumberUtilities.h"
#include "library/interface/QVLinearProgressIndicatorView.h"
#include "platform/settings/StringTables.h"
#include "platform/threads/MainThread.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kWindowWidth = 420;
constexpr int kBarHeight = 12;

// A window without a close button: only the job ends it.
constexpr Qt::WindowFlags kWindowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

} // namespace

QVGenericProgressWindowCntrl::QVGenericProgressWindowCntrl()
{
    loadLayout();
    // The label was loaded with the localized format, so it must be read here before it is
    // cleared; setCount() fills this copy each time.
    m_countStr = m_countFld->text();
    // The marks carry the format; the field stays empty until the first count.
    m_countFld->clear();
    // A plain address kept for eventFilter(), which compares it and never dereferences it.
    m_windowObject = m_window.data();
    m_window->installEventFilter(this);
    connect(m_stopBtn, &QPushButton::clicked, this, &QVGenericProgressWindowCntrl::stopAction);
}

QVGenericProgressWindowCntrl::~QVGenericProgressWindowCntrl()
{
    // The window can be gone already: showWindow() may have made it the child of another window,
    // which deletes its children with itself.
    if (QDialog *window = m_window.data()) {
        // Removed first, so that the events sent during the window's destruction no longer reach
        // this object.
        window->removeEventFilter(this);
        delete window;
    }
}

std::shared_ptr<QVGenericProgressWindowCntrl> QVGenericProgressWindowCntrl::create()
{
    // The widgets belong to the main thread, from their making to their end.
    const auto deleter = [](QVGenericProgressWindowCntrl *controller) {
        if (platform::isMainThread())
            delete controller;
        else
            platform::runOnMain([controller] { delete controller; });
    };
    std::shared_ptr<QVGenericProgressWindowCntrl> made;
    // made is captured by reference, so this must have run before create() returns; other threads
    // therefore use the waiting call, and its failure gives a null pointer.
    const auto make = [&made, deleter] { made.reset(new QVGenericProgressWindowCntrl, deleter); };
    if (platform::isMainThread())
        make();
    else if (!platform::runOnMainAndWait(make))
        return nullptr;
    return made;
}

// The layout "Progress": the step text, the bar, then the count line with the
// stop button on its right.
void QVGenericProgressWindowCntrl::loadLayout()
{
    m_window = new QDialog(nullptr, kWindowFlags);
    m_window->setObjectName(QString::fromLatin1(kLayoutName));
    m_window->setWindowTitle(platform::localizedString(QStringLiteral("progress_title")));
    m_window->setFixedWidth(kWindowWidth);

    m_infoFld = new QLabel(m_window);
    m_infoFld->setObjectName(QString::fromLatin1(kInfoFieldName));
    // Step texts carry file names: never read as markup.
    m_infoFld->setTextFormat(Qt::PlainText);
    // The text's width is left out of the layout's reckoning, so a long file name cannot ask for
    // more than the fixed window width.
    m_infoFld->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    m_spinner = new QVLinearProgressIndicatorView(m_window);
    m_spinner->setObjectName(QString::fromLatin1(kSpinnerName));
    m_spinner->setFixedHeight(kBarHeight);

    m_countFld = new QLabel(platform::localizedString(QStringLiteral("progress_count")), m_window);
    m_countFld->setObjectName(QString::fromLatin1(kCountFieldName));
    m_countFld->setTextFormat(Qt::PlainText);

    m_stopBtn = new QPushButton(platform::localizedString(QStringLiteral("progress_stop")), m_window);
    m_stopBtn->setObjectName(QString::fromLatin1(kStopButtonName));
    m_stopBtn->setAccessibleName(m_stopBtn->text());
    // Push buttons in a dialog are auto-default, and Enter could then press this one by accident.
    m_stopBtn->setAutoDefault(false);
    // The button starts disabled and hidden, so a job that cannot be stopped shows none.
    m_stopBtn->setEnabled(false);
    m_stopBtn->hide();

    auto *countLine = new QHBoxLayout;
    // The stretch of 1 gives the count the spare width and keeps the button at the right edge.
    countLine->addWidget(m_countFld, 1);
    countLine->addWidget(m_stopBtn);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(20, 16, 20, 14);
    layout->setSpacing(8);
    layout->addWidget(m_infoFld);
    layout->addWidget(m_spinner);
    layout->addLayout(countLine);
}

void QVGenericProgressWindowCntrl::stopAction()
{
    m_wasStopped.store(true, std::memory_order_release);
}

void QVGenericProgressWindowCntrl::setCount(double done, double total)
{
    // The field goes with its window, so a count that arrives afterwards is dropped.
    if (!m_countFld)
        return;
    const QVNumberUtilities *numbers = QVNumberUtilities::sharedControl();
    m_countFld->setText(platform::fillPlaceholders(
        m_countStr, {numbers->numberToFormatString(done), numbers->numberToFormatString(total)}));
}

void QVGenericProgressWindowCntrl::showWindow(QWidget *parentWindow)
{
    if (!m_window)
        return;
    if (parentWindow) {
        // setParent() replaces the window flags and hides the widget, so the flags are passed
        // again and show() has to follow.
        m_window->setParent(parentWindow->window(), kWindowFlags);
        m_window->setWindowModality(Qt::WindowModal);
        m_window->adjustSize();
        const QRect parentFrame = parentWindow->window()->geometry();
        // Centred across the parent and level with its top: a parent at x 100, 1000 wide, puts the
        // 420 wide window at 390. The size must be adjusted before this.
        m_window->move(parentFrame.x() + (parentFrame.width() - m_window->width()) / 2, parentFrame.y());
    } else {
        // With no parent to keep it in front, the window gets the stay-on-top hint and blocks no
        // other window.
        m_window->setParent(nullptr, kWindowFlags | Qt::WindowStaysOnTopHint);
        m_window->setWindowModality(Qt::NonModal);
        m_window->adjustSize();
        QVMovableWindow::centerOnScreen(m_window);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QVGenericProgressWindowCntrl::closeWindow()
{
    // Hidden rather than closed, because eventFilter() refuses close events; the window can be
    // shown again.
    if (m_window)
        m_window->hide();
}

bool QVGenericProgressWindowCntrl::eventFilter(QObject *watched, QEvent *event)
{
    // Neither the window manager's close nor Escape ends a running job's
    // window. Compared by address: the window may be half destroyed here.
    const bool isWindow = watched == m_windowObject;
    if (isWindow && event->type() == QEvent::Close) {
        // Ignoring tells the sender that the close was refused, and returning true keeps the
        // dialog from handling the event itself.
        event->ignore();
        return true;
    }
    // QDialog takes Escape as a rejection and would hide itself, so the key is swallowed before it
    // gets there.
    if (isWindow && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return true;
    return QObject::eventFilter(watched, event);
}
