#pragma once

#include "app/subscribe/QVSubscribeWindow.h"
#include "library/interface/QVGradientBackView.h"
#include "platform/notifications/NoticeFields.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

// The newsletter window: a name and an e-mail address, then a mail to the
// maker's newsletter address composed in the user's own mail client (a
// mailto: URL, each part percent-encoded). Nothing is sent from here. A
// refused address turns red with a beep; a mail that no client takes is said
// plainly and the window stays open. Made for each opening; the close posts
// "newsletterDidClose" (object the delegate given). Main thread.
class QVSubscribe : public QObject
{
    Q_OBJECT
public:
    static constexpr char kNewsletterDidClose[] = "newsletterDidClose";
    static constexpr char kNewsletterAddress[] = "newsletter@velmora.org";

    explicit QVSubscribe(const void *delegate, QObject *parent = nullptr);
    ~QVSubscribe() override;

    void showWindow();
    void subscribeAction();

    // mailto:<address>?subject=...&body=..., every value percent-encoded.
    static QUrl mailURL(const QString &name, const QString &email);

    QVSubscribeWindow *window() const { return m_window; }
    QLineEdit *nameFld() const { return m_nameFld; }
    QLineEdit *emailFld() const { return m_emailFld; }
    QPushButton *subscribeBtn() const { return m_subscribeBtn; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const void *m_delegate;
    QPointer<QVSubscribeWindow> m_window;
    QPointer<QVGradientBackView> m_backLayerView;
    QPointer<QWidget> m_gradientBackView;
    QPointer<QLineEdit> m_nameFld;
    QPointer<QLineEdit> m_emailFld;
    QPointer<QPushButton> m_subscribeBtn;
};

// Object: the delegate.
struct NewsletterDidClose : platform::NoPayload
{
    static constexpr QLatin1String kName = platform::noticeName(QVSubscribe::kNewsletterDidClose);
};
