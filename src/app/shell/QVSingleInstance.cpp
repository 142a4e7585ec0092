#include "app/shell/QVSingleInstance.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"
#include "platform/settings/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <sys/un.h>
#include <unistd.h>

namespace {

// The session's runtime folder, as the base directory rules describe it:
// absolute, a folder, the user's own. Empty where there is none.
QString runtimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!QDir::isAbsolutePath(folder))
        return QString();
    const QFileInfo info(folder);
    return info.isDir() && info.ownerId() == ::getuid() ? QDir::cleanPath(folder) : QString();
}

} // namespace

QVSingleInstance::QVSingleInstance(QObject *parent) : QObject(parent)
{
}

QVSingleInstance::~QVSingleInstance()
{
    if (m_server)
        m_server->close();
}

QString QVSingleInstance::lockPath()
{
    return platform::applicationSupportFolder() + QStringLiteral("/velmora.lock");
}

QString QVSingleInstance::serverName()
{
    const QByteArray folder = QDir::cleanPath(platform::applicationSupportFolder()).toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("velmora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    const QString runtime = runtimeFolder();
    if (runtime.isEmpty())
        return name;
    // A socket's path has a short limit; a deeper folder falls back to the bare name.
    const QString path = runtime + QLatin1Char('/') + name;
    return platform::bytesOfPath(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)) ? path : name;
}

bool QVSingleInstance::acquire()
{
    QDir().mkpath(platform::applicationSupportFolder());
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a process that died is taken over (its pid is gone).
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (error == QLockFile::LockFailedError)
            return false;
        // No other start holds it: the support folder cannot be written, which
        // "already running" would hide. The start goes on, and what cannot be
        // stored there is told where it fails (an index says so in the window).
        qCWarning(lcVelmora) << "cannot make the lock file" << lockPath()
                             << (error == QLockFile::PermissionError ? "(permission denied)" : "")
                             << "- started without it";
    }
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(serverName());
    if (!m_server->listen(serverName()))
        qCWarning(lcVelmora) << "second starts cannot reach this one:" << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray message = socket->readAll().trimmed();
                if (message == kShowMessage)
                    emit showRequested();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool QVSingleInstance::sendShow(int timeoutMilliseconds)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    socket.write(QByteArray(kShowMessage) + '\n');
    return socket.waitForBytesWritten(timeoutMilliseconds);
}
