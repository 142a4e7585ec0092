#pragma once

#include "app/commercial/QVWebPromoView.h"
#include "platform/notifications/NoticeFields.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

// The web information window, once per launch: when the maker's server
// holds an information page for this major version and language
// (<base>/upgrade/Velmora/version_<major>/<language>/info_page.html, HEAD
// answered 200) and settings.xml there does not ask for a newer system, the
// page is loaded and shown in a small window sized from "window_size". The
// base is the setting "web_info_base_url", empty by default: then nothing is
// asked of any server. Every way of not showing, and the window's close,
// post "webPromoDidClose" (object the delegate given, main thread), once.
// No message is ever shown to the user. Main thread.
class QVWebPromo : public QObject
{
    Q_OBJECT
public:
    static constexpr char kWebPromoDidClose[] = "webPromoDidClose";
    static constexpr char kBaseURLKey[] = "web_info_base_url";
    static constexpr int kDefaultTimeout = 30000;

    // Makes the page view; the desktop uses the web engine's.
    using ViewFactory = std::function<std::unique_ptr<QVWebPromoView>()>;

    QVWebPromo(const void *delegate, ViewFactory factory, QObject *parent = nullptr);
    ~QVWebPromo() override;

    void showInfoWebWindow();

    // The server folder, ending in "/"; empty without a base.
    QUrl folderURL() const;
    // "{w, h}" as NSSizeFromString reads it; {0, 0} for anything else.
    static QSizeF sizeFromString(const QString &text);
    // "window_size" + 20 in height; 500 x 340 when missing or not positive;
    // never larger than the screen.
    static QSize windowSizeWithSettings(const QVariantMap &settings, const QSize &screen);

    QWidget *window() const { return m_window; }
    QVWebPromoView *webView() const { return m_webView.get(); }
    void setTimeoutForTesting(int milliseconds) { m_timeout = milliseconds; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QNetworkRequest requestFor(const QUrl &url) const;
    void headFinished(QNetworkReply *reply);
    void settingsFinished(QNetworkReply *reply);
    void loadFinished(bool ok);
    void decline(const char *why);
    void postClose();

    const void *m_delegate;
    ViewFactory m_factory;
    QNetworkAccessManager m_network;
    QPointer<QWidget> m_window;
    std::unique_ptr<QVWebPromoView> m_webView;
    QVariantMap m_settings;
    bool m_checking = false;
    bool m_closePosted = false;
    int m_timeout = kDefaultTimeout;
};

// Object: the delegate.
struct WebPromoDidClose : platform::NoPayload
{
    static constexpr QLatin1String kName = platform::noticeName(QVWebPromo::kWebPromoDidClose);
};
