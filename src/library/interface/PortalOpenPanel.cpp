/*
 * Asks the desktop portal over D-Bus for folders and turns its asynchronous answer into a response
 * code and URLs. runModal() and beginSheet() both store a completion and call ask(), which
 * subscribes to the request's Response signal and then sends OpenFile. An answer arrives in
 * responseArrived(), while an error reply leads to fallBack(); both routes end in finish(), which
 * runs the completion. m_pending is true from the call until an answer, an error or orderOut(), so
 * a late signal is ignored. Options must be set before either start, because ask() copies them
 * into the request.
 */
#include "library/interface/PortalOpenPanel.h"

#include "platform/workspace/FileUrls.h"

#include "library/interface/FileDialogOpenPanel.h"
#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/workspace/FileUrls.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QWidget>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Any other code ends as an empty URL list and kOpenPanelCancelResponse.
constexpr uint kPortalSuccess = 0;

// The portal names a request after the caller's unique name and a token of
// the caller's, so the answer can be listened for before the call returns.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    // For the unique name ":1.42" and the token "velmora7" the path ends in
    // "/request/1_42/velmora7": the colon is dropped and dots become underscores, since a D-Bus
    // object path allows neither.
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// The portal sets its dialog above this window; only X11 windows can be named
// without exporting them first.
QString parentWindowOf(QWidget *window)
{
    // An empty string tells the portal that the dialog has no parent.
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return QString();
    // The id is that of the top-level window, in hexadecimal: 255 gives "x11:ff".
    return QStringLiteral("x11:") + QString::number(quintptr(window->window()->winId()), 16);
}

} // namespace

PortalOpenPanel::PortalOpenPanel(QDBusConnection bus) : m_bus(std::move(bus))
{
}

PortalOpenPanel::~PortalOpenPanel()
{
    // Closes a request still open, so that its dialog does not outlive the panel.
    orderOut();
}

bool PortalOpenPanel::isAvailable(const QDBusConnection &bus)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") || !bus.isConnected())
        return false;
    QDBusConnectionInterface *names = bus.interface();
    if (!names)
        return false;
    // A portal that is not running yet still counts if the bus can start it, as the OpenFile call
    // will then do so.
    return names->isServiceRegistered(kPortalService).value()
           || names->activatableServiceNames().value().contains(kPortalService);
}

std::shared_ptr<OpenPanel> PortalOpenPanel::forOptions(const OpenPanelOptions &options)
{
    // ask() always requests directories, so a panel for files alone has to be Qt's.
    if (options.chooseDirs && isAvailable())
        return std::make_shared<PortalOpenPanel>();
    return std::make_shared<FileDialogOpenPanel>();
}

QList<QUrl> PortalOpenPanel::urlsFromResponse(uint response, const QVariantMap &results, const OpenPanelOptions &options)
{
    QList<QUrl> urls;
    if (response != kPortalSuccess)
        return urls;
    // A missing "uris" entry reads as an empty list, so the loop is skipped.
    for (const QString &text : results.value(QStringLiteral("uris")).toStringList()) {
        // The portal names a path's bytes percent-encoded (caf%E9): made into
        // the program's form, so that a name that is not UTF-8 keeps them.
        const QUrl url = platform::incomingUrl(QUrl(text));
        // The portal may answer a document-portal or remote URI; a source is a local folder.
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isAbsolute())
            continue;
        if (options.filter && !options.filter(url))
            continue;
        urls.append(url);
        // Stops at the first URL accepted, not the first sent: if the filter refuses A from A, B,
        // C, the result is B alone. When everything is refused the list is empty even though the
        // response was a success.
        if (!options.multiple)
            break;
    }
    return urls;
}

int PortalOpenPanel::runModal()
{
    // The completion refers to these locals. finish() takes it out of m_completion before running
    // it, so nothing refers to them once the loop has ended.
    int answer = kOpenPanelCancelResponse;
    QEventLoop loop;
    m_completion = [&answer, &loop](int response) {
        answer = response;
        loop.quit();
    };
    ask(nullptr);
    if (m_pending || m_fallback)
        loop.exec();
    return answer;
}

void PortalOpenPanel::beginSheet(QWidget *window, Completion completion)
{
    m_completion = std::move(completion);
    ask(window);
}

void PortalOpenPanel::ask(QWidget *window)
{
    // The random part keeps the paths of successive requests apart.
    const QString token = QStringLiteral("velmora%1").arg(QRandomGenerator::global()->generate());
    m_requestPath = requestPath(m_bus, token);
    // Subscribed before the call is sent, since a Response emitted before the subscription would
    // be lost.
    m_bus.connect(kPortalService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                  SLOT(responseArrived(uint, QVariantMap)));
    // handle_token must be the token used for m_requestPath, or the answer comes on another path.
    QVariantMap portalOptions{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("modal"), true},
                              {QStringLiteral("multiple"), m_options.multiple},
                              {QStringLiteral("directory"), true}};
    if (!m_options.startDir.isEmpty() && m_options.startDir.isLocalFile()) {
        // A byte string ending in NUL, as the portal takes paths.
        QByteArray folder = platform::bytesOfPath(m_options.startDir.toLocalFile());
        // QByteArray does not count its own terminator, so the NUL is added as data: "/tmp" is
        // sent as five bytes.
        folder.append('\0');
        portalOptions.insert(QStringLiteral("current_folder"), folder);
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kFileChooser, QStringLiteral("OpenFile"));
    call << parentWindowOf(window) << m_options.message << portalOptions;
    m_pending = true;
    // As a child of the panel the watcher dies with it, and the lambda cannot run on a destroyed
    // panel.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The window may be closed before the reply comes; the pointer is then null and the fallback
    // opens without a parent.
    QPointer<QWidget> parent = window;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, parent](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            qCWarning(lcVelmora, "FileChooser.OpenFile: %s", qUtf8Printable(reply.error().message()));
            m_bus.disconnect(kPortalService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                             SLOT(responseArrived(uint, QVariantMap)));
            m_pending = false;
            fallBack(parent);
            return;
        }
        // An older portal names the request itself: listen there instead.
        const QString path = reply.value().path();
        // If the answer was already handled or the panel was ordered out, m_pending is false and
        // no new subscription is made.
        if (m_pending && path != m_requestPath) {
            m_bus.disconnect(kPortalService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                             SLOT(responseArrived(uint, QVariantMap)));
            m_requestPath = path;
            m_bus.connect(kPortalService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                          SLOT(responseArrived(uint, QVariantMap)));
        }
    });
}

void PortalOpenPanel::responseArrived(uint response, const QVariantMap &results)
{
    if (!m_pending)
        return;
    m_pending = false;
    m_bus.disconnect(kPortalService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(responseArrived(uint, QVariantMap)));
    // Set before finish(), because the completion may call urls() at once.
    m_urls = urlsFromResponse(response, results, m_options);
    finish(response == kPortalSuccess ? kOpenPanelOKResponse : kOpenPanelCancelResponse);
}

void PortalOpenPanel::fallBack(QWidget *window)
{
    // From here on urls() and orderOut() go to this dialog, which gets the same options the portal
    // was given.
    m_fallback = std::make_shared<FileDialogOpenPanel>();
    m_fallback->setOptions(m_options);
    m_fallback->beginSheet(window, [this](int response) { finish(response); });
}

void PortalOpenPanel::finish(int response)
{
    // Moved out first: the completion may release this panel.
    Completion completion = std::move(m_completion);
    // A moved-from std::function has an unspecified state; the reset makes sure that the
    // completion cannot run twice.
    m_completion = nullptr;
    if (completion)
        completion(response);
}

// Withdraws the dialog without calling finish(), so the stored completion is not run from here.
void PortalOpenPanel::orderOut()
{
    if (m_fallback)
        m_fallback->orderOut();
    if (!m_pending)
        return;
    m_pending = false;
    // The dialog goes away; the portal answers nobody.
    m_bus.call(QDBusMessage::createMethodCall(kPortalService, m_requestPath, kRequest, QStringLiteral("Close")),
               QDBus::NoBlock);
    m_bus.disconnect(kPortalService, m_requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(responseArrived(uint, QVariantMap)));
}

QList<QUrl> PortalOpenPanel::urls() const
{
    return m_fallback ? m_fallback->urls() : m_urls;
}
