/*
 * Finds pixmaps by name, first among those added at run time and then in the resources, and builds
 * icons that put off this work until they are drawn. A template icon keeps only its name and goes
 * back through imageNamed and tintedImage at each paint, so it follows changes of appearance and
 * of the added images. The application icon picks one of its fixed sizes per request and keeps the
 * result in QPixmapCache. The added images and the names reported missing are shared by the whole
 * process, without a lock.
 */
#include "library/interface/QVImageCatalog.h"

#include "library/ImageResources.h"
#include "library/SystemUtilities.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QtDebug>

#include <algorithm>
#include <iterator>

namespace {

// Made on first use, so it is ready whatever the order in which other statics are built.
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

// One log line per missing name, however often it is asked for.
void reportMissing(const QString &name)
{
    // A list rather than a set, because missingImageNames() answers the names in the order they
    // were reported.
    if (missingNames().contains(name))
        return;
    missingNames().append(name);
    qWarning("imageNamed: no image named \"%s\"", qPrintable(name));
}

// The image at `base` (no extension), its @2x copy where the screen asks for it.
QPixmap loadImage(const QString &base)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Any ratio above 1 takes the @2x file, 1.5 included. Its ratio is set to 2 whatever the
    // screen's, so a 48 px file measures 24 points; without an @2x file the plain one is used.
    if (ratio > 1.0) {
        QPixmap doubled(base + QStringLiteral("@2x.png"));
        if (!doubled.isNull()) {
            doubled.setDevicePixelRatio(2.0);
            return doubled;
        }
    }
    QPixmap image(base + QStringLiteral(".png"));
    // Lets a name carry its own extension: "photo.jpg" is tried as "photo.jpg.png" first and then
    // as it stands.
    if (image.isNull())
        image = QPixmap(base);
    return image;
}

const QString kImages = QStringLiteral(":/images/");
const QString kDarkImages = QStringLiteral(":/images/dark/");
constexpr int kApplicationIconSides[] = {16, 24, 32, 48, 64, 128, 256, 512};

QString applicationIconPath(int side)
{
    return QStringLiteral(":/icons/hicolor/%1x%1/apps/org.velmora.Velmora.png").arg(side);
}

// Draws the named template in the palette's colour of the moment.
class TemplateIconEngine : public QIconEngine
{
public:
    explicit TemplateIconEngine(const QString &name) : m_name(name) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // Looked up at each paint, not stored, so that the dark or light copy and the ink below
        // always belong to the same moment.
        const QPixmap image = QVImageCatalog::imageNamed(m_name);
        if (image.isNull())
            return;
        const QPalette palette = QGuiApplication::palette();
        const QColor ink =
            palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        QSizeF size = image.deviceIndependentSize();
        // Bounded by the image's own size, so it shrinks but never grows. A 24 x 12 image in a 16
        // x 16 rectangle becomes 16 x 8 and starts 4 down; a 16 x 16 image in 32 x 32 keeps its
        // size and starts at 8, 8.
        size.scale(QSizeF(rect.size()).boundedTo(size), Qt::KeepAspectRatio);
        const QRectF target(
            QPointF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2), size);
        // The target is in points but the source rectangle is in the pixmap's own pixels, hence
        // rect() and not the device-independent size.
        painter->drawPixmap(target, QVImageCatalog::tintedImage(image, ink), QRectF(image.rect()));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // size is in device pixels: at a scale of 2 the image is drawn at its
    // own size in points, from its @2x drawing, not at half its size.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined; without this, the area around the shape would show
        // it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // 32 x 32 device pixels at a scale of 2 give paint a rectangle of 16 x 16 points.
        paint(&painter, QRect(QPoint(0, 0), pixmap.deviceIndependentSize().toSize()), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const QSize own = QVImageCatalog::imageNamed(m_name).deviceIndependentSize().toSize();
        // Without an image the size asked for is answered, so the caller's layout keeps its room.
        return own.isEmpty() ? size : own.boundedTo(size);
    }

    QIconEngine *clone() const override { return new TemplateIconEngine(m_name); }
    QString key() const override { return QStringLiteral("QVTemplateIcon"); }
    bool isNull() override { return QVImageCatalog::imageNamed(m_name).isNull(); }

private:
    QString m_name;
};

// The application icon reads only the drawing of the size asked for, when
// asked: decoding every size up to 512 px at start cost the launch 20 ms.
class ApplicationIconEngine : public QIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // Asks in device pixels: a 24-point rectangle at a ratio of 2 fetches the 48 px drawing
        // and is sharp.
        const QPixmap image = pixmap(rect.size() * ratio, mode, state);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int wanted = std::max(size.width(), size.height());
        if (wanted <= 0)
            return QPixmap();
        // The smallest drawing that is large enough, else the largest: 20 takes 24 and is scaled
        // down, 600 takes 512 and is scaled up. The result is a square of the longer side asked
        // for.
        int drawn = kApplicationIconSides[std::size(kApplicationIconSides) - 1];
        for (int side : kApplicationIconSides) {
            if (side >= wanted) {
                drawn = side;
                break;
            }
        }
        // The mode is part of the key because the disabled copy is faded; without it, one mode
        // could be answered with the other's picture.
        const QString key = QStringLiteral("QVApplicationIcon:%1:%2:%3").arg(drawn).arg(wanted).arg(int(mode));
        QPixmap image;
        if (QPixmapCache::find(key, &image))
            return image;
        image = QPixmap(applicationIconPath(drawn));
        if (drawn != wanted && !image.isNull())
            image = image.scaled(wanted, wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mode == QIcon::Disabled && !image.isNull()) {
            QPixmap faded(image.size());
            faded.fill(Qt::transparent);
            QPainter painter(&faded);
            painter.setOpacity(0.45);
            painter.drawPixmap(0, 0, image);
            // Ended before faded is handed on, so that no painter is still active on the shared
            // pixmap.
            painter.end();
            image = faded;
        }
        QPixmapCache::insert(key, image);
        return image;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int side : kApplicationIconSides)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QIconEngine *clone() const override { return new ApplicationIconEngine; }
    QString key() const override { return QStringLiteral("QVApplicationIcon"); }
    bool isNull() override { return false; }
};

} // namespace

QIcon QVImageCatalog::templateIconNamed(const QString &name)
{
    // The icon is answered even when the image is missing: it draws nothing for now, and shows the
    // image if setImage adds it later. The name joins missingImageNames() here too.
    if (imageNamed(name).isNull())
        reportMissing(name);
    return QIcon(new TemplateIconEngine(name));
}

QPixmap QVImageCatalog::tintedImage(const QPixmap &image, const QColor &color)
{
    QPixmap tinted = image;
    if (tinted.isNull())
        return tinted;
    QPainter painter(&tinted);
    // SourceIn takes the colour from the fill and multiplies its alpha by the image's, so soft
    // edges stay soft. Painting detaches the copy, and the caller's image keeps its pixels.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), color);
    return tinted;
}

QPixmap QVImageCatalog::imageNamed(const QString &name)
{
    if (name.isEmpty())
        return QPixmap();
    // An added image wins in both appearances, even over a dark resource of the same name.
    const auto added = addedImages().constFind(name);
    if (added != addedImages().constEnd())
        return *added;
    // Has to come before the first read of a ":/images/" path.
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
    // Reported before the size is looked at: an empty placeholder size still logs the name, but
    // answers a null pixmap.
    reportMissing(name);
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
    // Half a pixel in, so that the 1 px pen lies wholly inside the image.
    painter.drawRoundedRect(QRectF(image.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    return image;
}

QStringList QVImageCatalog::missingImageNames()
{
    return missingNames();
}

void QVImageCatalog::setImage(const QString &name, const QPixmap &image)
{
    // Removing an added image uncovers the resource of that name, if there is one.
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
    // The engine reads the icon paths without this call, so it is made before the engine is handed
    // out.
    ensureImageResources();
    return QIcon(new ApplicationIconEngine);
}

QImage QVImageCatalog::applicationIconImage(int side)
{
    if (side <= 0)
        return QImage();
    ensureImageResources();
    // Works on QImage alone, without QPixmap or its cache, which belong to the main thread. A side
    // of 100 takes the 128 drawing and scales it down; a drawing that fails to load answers a null
    // image, and no larger one is tried.
    for (int drawn : kApplicationIconSides) {
        if (drawn < side)
            continue;
        QImage image(applicationIconPath(drawn));
        if (drawn != side && !image.isNull())
            image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    // Reached only above 512, where the largest drawing is enlarged.
    return QImage(applicationIconPath(512)).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
