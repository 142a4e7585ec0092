/*
 * Each request is checked, turned into a form other programs can read, and passed to one of the
 * functions in m_effects. The default constructor fills these with desktopEffects(); the other
 * constructor takes them from its caller. Local file URLs go through outgoingUrl() or
 * outgoingFileUrl() before they leave. A reveal can take two steps: callDBus sends the ShowItems
 * message, and openParentFolders() runs if sending or the later reply fails.
 */
#include "platform/workspace/DesktopWorkspace.h"

#include "platform/PathBytes.h"
#include "platform/workspace/FileUrls.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace platform {

namespace {

const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kShowItems = QStringLiteral("ShowItems");

} // namespace

DesktopWorkspace::Effects DesktopWorkspace::desktopEffects()
{
    Effects effects;
    effects.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    // A false return means done is dropped uncalled; after a true return, done gets the outcome of
    // the call. A caller can therefore put its fallback on both paths without running it twice.
    effects.callDBus = [](const QDBusMessage &call, std::function<void(bool)> done) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        // The application owns the watcher, so a reply can still arrive after the workspace that
        // asked is gone.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                             const bool ok = !finished->isError();
                             if (!ok)
                                 qWarning("ShowItems: %s", qPrintable(finished->error().message()));
                             // Deletion has to wait for the event loop: the watcher is still
                             // emitting its signal, and this lambda, with done in it, belongs to
                             // that connection.
                             finished->deleteLater();
                             done(ok);
                         });
        return true;
    };
    effects.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    effects.beep = [] { QApplication::beep(); };
    return effects;
}

DesktopWorkspace::DesktopWorkspace() : DesktopWorkspace(desktopEffects())
{
}

// The methods call these functions unchecked, and an empty std::function throws when called, so
// set each one that will be used.
DesktopWorkspace::DesktopWorkspace(Effects effects) : m_effects(std::move(effects))
{
}

bool DesktopWorkspace::openURL(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    return m_effects.openUrl(outgoingUrl(url));
}

QDBusMessage DesktopWorkspace::showItemsMessage(const QList<QUrl> &urls)
{
    QStringList uris;
    for (const QUrl &url : urls)
        uris.append(outgoingUrl(url).toString(QUrl::FullyEncoded));
    // The service name serves as the interface name too. The URIs go in as one string-list
    // argument, not one argument for each file.
    QDBusMessage call =
        QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService, kShowItems);
    call << uris << QString();
    return call;
}

// For /a/x, /a/y and /b/z the result is /a, /b. The folder is worked out from the path alone, so
// the file need not exist any more.
QList<QUrl> DesktopWorkspace::parentFolders(const QList<QUrl> &urls)
{
    QList<QUrl> folders;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QUrl folder = outgoingFileUrl(QFileInfo(pathOfFileUrl(url)).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

void DesktopWorkspace::openParentFolders(const QList<QUrl> &urls)
{
    for (const QUrl &folder : parentFolders(urls))
        m_effects.openUrl(folder);
}

bool DesktopWorkspace::activateFileViewerSelectingURLs(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls)
        if (url.isLocalFile())
            files.append(url);
    if (files.isEmpty())
        return false;
    // The reply may come after this object is destroyed. The lambda holds a bare this, so it tests
    // the weak pointer first, and it keeps its own copy of files because the local list is gone by
    // then.
    const std::weak_ptr<int> alive = m_alive;
    const bool sent = m_effects.callDBus(showItemsMessage(files), [this, alive, files](bool ok) {
        if (!ok && alive.lock())
            openParentFolders(files);
    });
    if (!sent)
        openParentFolders(files);
    return true;
}

bool DesktopWorkspace::openFile(const QString &path, const QString &application, bool deactivate)
{
    Q_UNUSED(deactivate);
    if (path.isEmpty() || application.isEmpty())
        return false;
    // QProcess hands arguments on as UTF-8, which would name another file.
    if (hasEscapedBytes(path)) {
        qWarning("openFile: a name that is not UTF-8 cannot be handed to %s", qPrintable(application));
        return false;
    }
    // An absolute path starts with "/", so no program takes it for an option.
    return m_effects.startDetached(application, {QFileInfo(path).absoluteFilePath()});
}

// One argument with escaped bytes stops the whole start; nothing is launched with a partial list.
bool DesktopWorkspace::startProgram(const QString &program, const QStringList &arguments)
{
    if (program.isEmpty())
        return false;
    // As above: an argument that is not UTF-8 would reach the program changed.
    for (const QString &argument : arguments)
        if (hasEscapedBytes(argument)) {
            qWarning("startProgram: an argument that is not UTF-8 cannot be handed to %s", qPrintable(program));
            return false;
        }
    return m_effects.startDetached(program, arguments);
}

void DesktopWorkspace::beep()
{
    m_effects.beep();
}

} // namespace platform
