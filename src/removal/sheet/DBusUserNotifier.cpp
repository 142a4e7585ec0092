/*
 * Builds the desktop notification as a D-Bus method call and sends it without waiting for an
 * answer. deliverNotification looks for a connected session bus first and then lets notifyMessage
 * assemble the arguments. The icon's pixels travel as a type of their own, which has to be
 * registered with Qt's D-Bus types before the hints carry it.
 */
#include "removal/sheet/DBusUserNotifier.h"

#include "library/interface/QVImageCatalog.h"
#include "platform/settings/AppPaths.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QImage>
#include <QStringList>
#include <QVariantMap>

namespace {

// The "image-data" hint: width, height, row stride, alpha, bits per sample,
// channels and the RGBA bytes (iiibiiay).
struct NotificationImage
{
    QImage image; // RGBA8888
};

QDBusArgument &operator<<(QDBusArgument &argument, const NotificationImage &value)
{
    const QImage &image = value.image;
    argument.beginStructure();
    // The order and the C++ types written here make up the signature, so neither may change alone.
    // A 48 x 48 image gives 48, 48, 192 (48 x 4), true, 8, 4 and 9216 bytes.
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs a reading operator beside the writing one.
const QDBusArgument &operator>>(const QDBusArgument &argument, NotificationImage &)
{
    return argument; // only ever sent
}

constexpr int kNotificationIconSide = 48;

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

QDBusMessage DBusUserNotifier::notifyMessage(const QString &title, const QString &subtitle)
{
    // A local static: the registration runs at the first call only, ahead of the hint that depends
    // on it.
    static const QMetaType type = qDBusRegisterMetaType<NotificationImage>();
    Q_UNUSED(type);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("complete")},
                      {QStringLiteral("desktop-entry"), platform::bundleIdentifier()}};
    const QImage icon = QVImageCatalog::applicationIconImage(kNotificationIconSide);
    if (!icon.isNull())
        hints.insert(QStringLiteral("image-data"),
                     QVariant::fromValue(NotificationImage{icon.convertToFormat(QImage::Format_RGBA8888)}));
    // The body is shown as markup by some servers: escape it.
    call << title << uint(0) << platform::bundleIdentifier() << title << subtitle.toHtmlEscaped() << QStringList()
         << hints << int(-1);
    return call;
}

void DBusUserNotifier::deliverNotification(const QString &title, const QString &subtitle)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.asyncCall(notifyMessage(title, subtitle));
}
