#include "removal/sheet/DBusUserNotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

void DBusUserNotifier::deliverNotification(const QString &title, const QString &subtitle)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // The body is shown as markup by some servers: escape it.
    const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("complete")}};
    call << title << uint(0) << QString() << title << subtitle.toHtmlEscaped() << QStringList() << hints << int(-1);
    bus.asyncCall(call);
}
