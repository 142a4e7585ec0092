/*
 * Builds the about window with its widgets, connects the two buttons and tells the delegate's
 * observers when the window has gone. A close from the button or from the window itself arrives
 * here as a Hide event, which the event filter turns into a notice. The window survives being
 * closed, and the destructor deletes it after taking the filter off.
 */
#include "app/about/QVAboutCntrl.h"

#include "library/QVErrorDelegate.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#ifndef VELMORA_VERSION
#define VELMORA_VERSION "0"
#endif
#ifndef VELMORA_BUILD_NUMBER
#define VELMORA_BUILD_NUMBER "0"
#endif

namespace {
const QString kAboutTable = QStringLiteral("About_text");
QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}
} // namespace

QVAboutCntrl::QVAboutCntrl(const void *delegate, QObject *parent) : QObject(parent), m_delegate(delegate)
{
    m_window = new QVAboutWindow;
    m_window->setWindowTitle(text("about_title"));
    m_window->setAccessibleName(m_window->windowTitle());
    // A close just hides the window, so the widget pointers handed out by the accessors stay valid
    // until the destructor runs.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_window->installEventFilter(this);

    m_appNameLogo = new QVAppNameLogoView;
    m_versionFld = new QLabel(versionText());
    m_versionFld->setObjectName(QStringLiteral("versionFld"));
    m_versionFld->setAlignment(Qt::AlignCenter);
    // Lets a press on the label fall through to the window, which is dragged by its background.
    m_versionFld->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_creditTexView = new QVAboutTextView;
    m_creditTexView->setObjectName(QStringLiteral("creditTexView"));
    m_creditTexView->setCredit(platform::localizedString(QStringLiteral("credit"), kAboutTable),
                               platform::localizedString(QStringLiteral("name"), kAboutTable));
    m_creditTexView->setFixedHeight(60);

    m_splashBtn = new QVAboutButton(text("acknowledgment_button"));
    m_splashBtn->setObjectName(QStringLiteral("splashBtn"));
    m_splashBtn->cntrl = this;
    m_closeBtn = new QPushButton(text("about_close"));
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setAccessibleName(m_closeBtn->text());
    m_closeBtn->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_splashBtn);
    buttons->addStretch();
    buttons->addWidget(m_closeBtn);
    // The layout belongs to the window, so the widgets added here and through the nested row
    // become its children and are deleted with it.
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(24, 24, 24, 18);
    layout->addWidget(m_appNameLogo, 0, Qt::AlignHCenter);
    layout->addWidget(m_versionFld);
    layout->addWidget(m_creditTexView);
    layout->addLayout(buttons);
    QWidget::setTabOrder(m_splashBtn, m_closeBtn);

    connect(m_splashBtn, &QPushButton::clicked, this, &QVAboutCntrl::acknowledgmentAction);
    connect(m_closeBtn, &QPushButton::clicked, this, &QVAboutCntrl::closeAction);
}

QVAboutCntrl::~QVAboutCntrl()
{
    // Its destruction hides it: no notice from a half-destroyed window.
    if (m_window)
        m_window->removeEventFilter(this);
    delete m_window;
}

QString QVAboutCntrl::versionText()
{
    // The version set on the application wins over the built-in one. With none set and neither
    // macro defined from outside, both placeholders are filled with "0".
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(VELMORA_VERSION);
    return platform::fillPlaceholders(text("about_version"), {version, QStringLiteral(VELMORA_BUILD_NUMBER)});
}

void QVAboutCntrl::showWindow()
{
    // Sized before it is centred, so the position is worked out from the final size.
    m_window->adjustSize();
    QVMovableWindow::centerAndShow(m_window);
    m_splashBtn->setFocus();
}

void QVAboutCntrl::closeAction()
{
    if (m_window)
        m_window->close();
}

void QVAboutCntrl::acknowledgmentAction()
{
    QVErrorDelegate::sharedControl()->showMessagePanel(nullptr, QStringLiteral("acknowledgment"));
}

bool QVAboutCntrl::eventFilter(QObject *watched, QEvent *event)
{
    // The notice waits for the window to be off the screen, however it went.
    if (watched == m_window && event->type() == QEvent::Hide && !m_closeNoticeSent) {
        // Set before posting, so an observer that shows and hides the window again during the
        // notice cannot cause a second one. The flag is not reset: one controller sends at most
        // one notice.
        m_closeNoticeSent = true;
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_delegate), AboutDidClose{});
    }
    // The base returns false, so the Hide event still reaches the window.
    return QObject::eventFilter(watched, event);
}
