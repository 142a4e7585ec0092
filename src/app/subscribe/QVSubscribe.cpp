/*
 * Builds the newsletter form in code and turns its two fields into a mailto: URL. The button and
 * Return in either field lead to subscribeAction, which checks the address, hands the URL to the
 * workspace and closes the window only when it was taken. A close by Cancel or after success
 * passes the event filter, which posts the notice.
 */
#include "app/subscribe/QVSubscribe.h"

#include "library/QVErrorDelegate.h"
#include "library/interface/StringWebExtension.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/Workspace.h"

#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}
constexpr QSize kFormSize(420, 210);
} // namespace

// The delegate is kept as an address only: it is the object of the close notice and is not
// dereferenced here.
QVSubscribe::QVSubscribe(const void *delegate, QObject *parent) : QObject(parent), m_delegate(delegate)
{
    // Made without a parent, so the destructor has to delete it; the views inside go with it.
    m_window = new QVSubscribeWindow;
    m_window->setWindowTitle(text("subscribe_title"));
    m_window->setAccessibleName(m_window->windowTitle());
    // With the size fixed, the two views below get their geometry once and need no resize
    // handling.
    m_window->setFixedSize(kFormSize);
    m_window->installEventFilter(this);
    // The background below, the form on top, both the form's size.
    m_backLayerView = new QVGradientBackView(m_window);
    m_backLayerView->setGeometry(QRect(QPoint(0, 0), kFormSize));
    m_backLayerView->backgroundLayerWithTitle(QString(), 4);
    m_gradientBackView = new QWidget(m_window);
    m_gradientBackView->setGeometry(QRect(QPoint(0, 0), kFormSize));

    // The labels, fields and buttons start without a parent; the layout set on m_gradientBackView
    // hands them to that view, which then owns them.
    auto *title = new QLabel(text("subscribe_title"));
    QFont font = title->font();
    font.setPointSize(16);
    title->setFont(font);
    m_nameFld = new QLineEdit;
    m_nameFld->setObjectName(QStringLiteral("nameFld"));
    m_nameFld->setAccessibleName(text("subscribe_name"));
    m_emailFld = new QLineEdit;
    m_emailFld->setObjectName(QStringLiteral("emailFld"));
    m_emailFld->setAccessibleName(text("subscribe_email"));
    m_subscribeBtn = new QPushButton(text("subscribe_button"));
    m_subscribeBtn->setObjectName(QStringLiteral("subscribeBtn"));
    m_subscribeBtn->setAccessibleName(m_subscribeBtn->text());
    m_subscribeBtn->setDefault(true);
    m_subscribeBtn->setAutoDefault(true);
    auto *cancel = new QPushButton(text("subscribe_cancel"));
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    cancel->setAccessibleName(cancel->text());
    auto *form = new QFormLayout;
    form->addRow(text("subscribe_name"), m_nameFld);
    form->addRow(text("subscribe_email"), m_emailFld);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(m_subscribeBtn);
    auto *layout = new QVBoxLayout(m_gradientBackView);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    QWidget::setTabOrder(m_nameFld, m_emailFld);
    QWidget::setTabOrder(m_emailFld, cancel);
    QWidget::setTabOrder(cancel, m_subscribeBtn);

    connect(m_subscribeBtn, &QPushButton::clicked, this, &QVSubscribe::subscribeAction);
    connect(m_nameFld, &QLineEdit::returnPressed, this, &QVSubscribe::subscribeAction);
    connect(m_emailFld, &QLineEdit::returnPressed, this, &QVSubscribe::subscribeAction);
    connect(cancel, &QPushButton::clicked, m_window, &QWidget::close);
}

QVSubscribe::~QVSubscribe()
{
    // Its destruction hides it: no notice from a half-destroyed window.
    if (m_window)
        m_window->removeEventFilter(this);
    // The pointer is a QPointer: null if the window is already gone, and deleting null does
    // nothing.
    delete m_window;
}

void QVSubscribe::showWindow()
{
    QVMovableWindow::centerAndShow(m_window);
    m_nameFld->setFocus();
}

// The placeholders are filled first and the whole text encoded afterwards. A name "Ann & Bo"
// becomes Ann%20%26%20Bo and the tab %09, so an & that the user typed cannot begin a new field of
// the URL.
QUrl QVSubscribe::mailURL(const QString &name, const QString &email)
{
    const QString subject = platform::fillPlaceholders(
        QStringLiteral("%@ - %@ - %@"), {text("subscribe_subject"), QStringLiteral("Velmora"), text("language")});
    const QString body = platform::fillPlaceholders(QStringLiteral("%@\t%@"), {name, email});
    // The @ is exempt from encoding in the recipient only; in the body it becomes %40.
    const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(QString::fromLatin1(kNewsletterAddress), "@")
                               + "?subject=" + QUrl::toPercentEncoding(subject)
                               + "&body=" + QUrl::toPercentEncoding(body);
    // The text is encoded already and must be parsed as such: encoding it again would turn %20
    // into %2520.
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

// Only the address is checked; the name may be empty.
void QVSubscribe::subscribeAction()
{
    const QString name = m_nameFld->text();
    const QString email = m_emailFld->text();
    QPalette palette = m_emailFld->palette();
    if (!isValidEmail(email)) {
        palette.setColor(QPalette::Text, Qt::red);
        m_emailFld->setPalette(palette);
        platform::sharedWorkspace()->beep();
        return;
    }
    // An empty palette drops the red of an earlier refusal, so the field inherits its colours
    // again.
    m_emailFld->setPalette(QPalette());
    if (!platform::sharedWorkspace()->openURL(mailURL(name, email))) {
        // No mail client took it: say so, and keep what the user typed.
        QVErrorDelegate::sharedControl()->showError(QStringLiteral("subscribe_no_mail_client"),
                                                    QStringLiteral("subscribe_no_mail_client_info"));
        return;
    }
    m_window->close();
}

// The filter runs before the window handles the event, so the notice goes out while the window is
// still there. The event is then passed on, and the close goes ahead.
bool QVSubscribe::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_delegate),
                                                           NewsletterDidClose{});
    return QObject::eventFilter(watched, event);
}
