#include "library/interface/QVImageCatalog.h"

#include "library/ImageResources.h"
#include "library/SystemUtilities.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QtDebug>

namespace {

QHash<QString, QPixmap> &addedImages()
{
    static QHash<QString, QPixmap> images;
    return images;
}

QStringList &missingNames()
{
    static QStringList names;
    return names;
}

// The image at `base` (no extension), its @2x copy where the screen asks for it.
QPixmap loadImage(const QString &base)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    if (ratio > 1.0) {
        QPixmap doubled(base + QStringLiteral("@2x.png"));
        if (!doubled.isNull()) {
            doubled.setDevicePixelRatio(2.0);
            return doubled;
        }
    }
    QPixmap image(base + QStringLiteral(".png"));
    if (image.isNull())
        image = QPixmap(base);
    return image;
}

const QString kImages = QStringLiteral(":/images/");
constexpr int kApplicationIconSides[] = {16, 24, 32, 48, 64, 128, 256, 512};

QString applicationIconPath(int side)
{
    return QStringLiteral(":/icons/hicolor/%1x%1/apps/org.velmora.Velmora.png").arg(side);
}
const QString kDarkImages = QStringLiteral(":/images/dark/");

} // namespace

QPixmap QVImageCatalog::imageNamed(const QString &name)
{
    if (name.isEmpty())
        return QPixmap();
    const auto added = addedImages().constFind(name);
    if (added != addedImages().constEnd())
        return *added;
    ensureImageResources();
    if (appearanceIsDark()) {
        const QPixmap dark = loadImage(kDarkImages + name);
        if (!dark.isNull())
            return dark;
    }
    return loadImage(kImages + name);
}

QPixmap QVImageCatalog::imageOrPlaceholderNamed(const QString &name, const QSize &placeholderSize)
{
    const QPixmap image = imageNamed(name);
    if (!image.isNull())
        return image;
    if (!missingNames().contains(name)) {
        missingNames().append(name);
        qWarning("imageNamed: no image named \"%s\"", qPrintable(name));
    }
    return placeholderImage(placeholderSize);
}

QPixmap QVImageCatalog::placeholderImage(const QSize &size)
{
    if (size.isEmpty())
        return QPixmap();
    QPixmap image(size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(128, 128, 128), 1.0, Qt::DashLine);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    return image;
}

QStringList QVImageCatalog::missingImageNames()
{
    return missingNames();
}

void QVImageCatalog::setImage(const QString &name, const QPixmap &image)
{
    if (image.isNull())
        addedImages().remove(name);
    else
        addedImages().insert(name, image);
}

void QVImageCatalog::removeAllAddedImages()
{
    addedImages().clear();
}

QIcon QVImageCatalog::applicationIcon()
{
    ensureImageResources();
    QIcon icon;
    for (int side : kApplicationIconSides)
        icon.addFile(applicationIconPath(side), QSize(side, side));
    return icon;
}

QImage QVImageCatalog::applicationIconImage(int side)
{
    if (side <= 0)
        return QImage();
    ensureImageResources();
    for (int drawn : kApplicationIconSides) {
        if (drawn < side)
            continue;
        QImage image(applicationIconPath(drawn));
        if (drawn != side && !image.isNull())
            image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return QImage(applicationIconPath(512)).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
