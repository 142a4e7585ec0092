/*
 * Works as a chain of asynchronous steps: a HEAD request for the page, a GET of its settings, a
 * system check, then the page load, with the window shown only at the end. Each step starts from
 * the completion of the one before, and m_checking keeps a second chain from starting while the
 * two requests run. A step that fails ends in decline(), which meets the window's close in
 * postClose(), so a listener gets the same notice for both. The settings read in the second step
 * stay in m_settings until the loaded page needs its window size.
 */
#include "app/commercial/QVWebPromo.h"

#include "library/SystemUtilities.h"
#include "platform/Log.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/PropertyList.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const QSize kFallbackSize(500, 340);
constexpr int kExtraHeight = 20;

} // namespace

QVWebPromo::QVWebPromo(const void *delegate, ViewFactory factory, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_factory(std::move(factory))
{
    // A redirect to another scheme, host or port ends the reply with an error: headFinished() then
    // declines, and settingsFinished() goes on without settings.
    m_network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

QVWebPromo::~QVWebPromo()
{
    // Its destruction hides it: no notice from a half-destroyed window.
    if (m_window)
        m_window->removeEventFilter(this);
    // m_webView is destroyed after this body, so the page's widget, a child of the window, is
    // already gone by then; a view must cope with losing its widget first.
    delete m_window;
}

// The trailing slash matters, because resolved() replaces whatever follows the last one. A base
// ending in "/promo", major version 3 and language "en" give
// "/promo/upgrade/Velmora/version_3/en/", onto which the file names are resolved.
QUrl QVWebPromo::folderURL() const
{
    QString base = platform::UserDefaults::standardUserDefaults().stringForKey(QLatin1String(kBaseURLKey)).trimmed();
    if (base.isEmpty())
        return QUrl();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // main() sets the project's version; a process that did not (a test) has the same.
    const QString major = majorAppVersionWithVersion(QCoreApplication::applicationVersion().isEmpty()
                                                         ? QStringLiteral(VELMORA_VERSION)
                                                         : QCoreApplication::applicationVersion());
    const QString language = platform::localizedString(QStringLiteral("language"));
    const QUrl folder(base + QStringLiteral("upgrade/Velmora/version_%1/%2/").arg(major, language));
    // A base with some other scheme, such as file:, counts as no base, and showInfoWebWindow()
    // declines.
    const QString scheme = folder.scheme().toLower();
    if (!folder.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QUrl();
    return folder;
}

QNetworkRequest QVWebPromo::requestFor(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(QVWebPromoView::kUserAgent));
    // The answer must come from the server each time, since a cached one could announce a page
    // that has been taken away. Cookies are neither sent nor kept.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A server that falls silent ends as an error through finished. Without the limit m_checking
    // could stay set, and later calls would return at once.
    request.setTransferTimeout(m_timeout);
    return request;
}

// Raising a visible window or meeting a running check posts nothing; only a new check can lead to
// decline().
void QVWebPromo::showInfoWebWindow()
{
    if (m_window && m_window->isVisible()) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    if (m_checking)
        return;
    const QUrl folder = folderURL();
    if (folder.isEmpty()) {
        decline("no server address is set");
        return;
    }
    m_checking = true;
    QNetworkReply *reply = m_network.head(requestFor(folder.resolved(QUrl(QStringLiteral("info_page.html")))));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { headFinished(reply); });
}

void QVWebPromo::headFinished(QNetworkReply *reply)
{
    // deleteLater(), because this runs inside the reply's own signal.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A request that got no HTTP answer has status 0. On success m_checking stays set, as the
    // settings request still belongs to the same check.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        m_checking = false;
        decline("the information page is not there");
        return;
    }
    // settings.xml is read once, without holding up the main thread.
    QNetworkReply *settings = m_network.get(requestFor(folderURL().resolved(QUrl(QStringLiteral("settings.xml")))));
    connect(settings, &QNetworkReply::finished, this, [this, settings] { settingsFinished(settings); });
}

void QVWebPromo::settingsFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    m_checking = false;
    // Values of an earlier check must not survive a failed read. Failing here is no reason to
    // decline: an empty map means no system requirement and the fallback size.
    m_settings.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        const std::optional<QVariant> parsed = platform::propertyListFromData(reply->readAll());
        if (parsed && parsed->typeId() == QMetaType::QVariantMap)
            m_settings = parsed->toMap();
    }
    // A missing file or key asks for no system at all.
    const QVariant requirement = m_settings.value(QStringLiteral("system_requirement"));
    // ok stays false for a missing key or text that is no number, and the test below is then
    // skipped. With 14 asked for, system 13 is declined and 14 goes on.
    bool ok = false;
    const qint64 needed = requirement.typeId() == QMetaType::QString ? requirement.toString().trimmed().toLongLong(&ok)
                                                                     : requirement.toLongLong(&ok);
    if (ok && qint64(SystemVersion()) < needed) {
        decline("the page asks for a newer system");
        return;
    }

    m_webView = m_factory ? m_factory() : nullptr;
    if (!m_webView) {
        decline("no web view");
        return;
    }
    const QUrl base = folderURL();
    m_webView->finished = [this](bool loaded) { loadFinished(loaded); };
    // The base is captured by value, so the page is judged against the folder it was loaded from
    // even if the setting changes later. The browser is opened here; the view only learns that it
    // must not navigate itself.
    m_webView->navigationPolicy = [base](const QUrl &url, bool isMainFrame) {
        const QVWebPromoView::Navigation decision = QVWebPromoView::decidePolicy(url, isMainFrame, base);
        if (decision == QVWebPromoView::Navigation::OpenInBrowser)
            platform::sharedWorkspace()->openURL(url);
        return decision;
    };
    // A window left from an earlier check goes only now, after the assignment to m_webView above
    // has destroyed the view that filled it.
    delete m_window;
    m_window = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    m_window->setObjectName(QStringLiteral("WebInfo"));
    m_window->setWindowTitle(QStringLiteral("Velmora"));
    m_window->setAccessibleName(m_window->windowTitle());
    m_window->installEventFilter(this);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView->widget());
    m_webView->load(base.resolved(QUrl(QStringLiteral("info_page.html"))));
}

// "{480, 320}" gives 480 x 320; "480, 320" without braces, "{480}" and exponents such as "{1e3,
// 5}" do not match and give {0, 0}.
QSizeF QVWebPromo::sizeFromString(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^\\s*\\{\\s*([-+]?[0-9]*\\.?[0-9]+)\\s*,\\s*([-+]?[0-9]*\\.?[0-9]+)\\s*\\}\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return QSizeF(0, 0);
    return QSizeF(match.captured(1).toDouble(), match.captured(2).toDouble());
}

// "{600, 400}" gives 600 x 420, and on a screen 410 high 600 x 410. "{0, 300}" gives the fallback,
// to which the extra height is not added. The cap of 100000 keeps qRound() within the range of
// int.
QSize QVWebPromo::windowSizeWithSettings(const QVariantMap &settings, const QSize &screen)
{
    const QSizeF size = sizeFromString(settings.value(QStringLiteral("window_size")).toString());
    // A missing, zero or negative size would give a window no one sees.
    QSize result = size.width() > 0 && size.height() > 0
                       ? QSize(qRound(qMin(size.width(), 100000.0)), qRound(qMin(size.height(), 100000.0)) + kExtraHeight)
                       : kFallbackSize;
    if (screen.isValid())
        result = result.boundedTo(screen);
    return result;
}

void QVWebPromo::loadFinished(bool ok)
{
    if (!ok) {
        qCWarning(lcVelmora) << "the web information page did not load";
        decline("the page did not load");
        return;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSize size = windowSizeWithSettings(m_settings, available.size());
    m_window->resize(size);
    // Centres within the area left free by task bars and docks: 500 x 340 in 1920 x 1040 at the
    // origin lands at (710, 350).
    if (available.isValid()) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(available.center());
        m_window->move(frame.topLeft());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QVWebPromo::decline(const char *why)
{
    qCDebug(lcVelmora) << "web information window not shown:" << why;
    postClose();
}

void QVWebPromo::postClose()
{
    if (m_closePosted)
        return;
    // Set before posting, so a listener that closes the window or asks again during delivery
    // cannot cause a second notice. Nothing resets it.
    m_closePosted = true;
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_delegate), WebPromoDidClose{});
}

// Only watches the close and lets it proceed. The closed window is hidden, not deleted, and the
// next check replaces it.
bool QVWebPromo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        postClose();
    return QObject::eventFilter(watched, event);
}
