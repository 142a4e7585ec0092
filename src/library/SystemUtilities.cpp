/*
 * Version encoding, palette checks, image grabs and row painting stand here beside two pieces of
 * process-wide state, the replaceable process finder and the table of sort directions. Both live
 * in function-local statics made on first use, and one mutex guards them. Readers copy the finder
 * or the table's shared pointer under that mutex and use the copy after letting it go, so a later
 * store never changes what a reader already holds.
 */
#include "library/SystemUtilities.h"

#include "platform/workspace/Workspace.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QWidget>

#include <mutex>

namespace {

std::mutex &utilitiesMutex()
{
    static std::mutex m;
    return m;
}

ProcessFinder &processFinder()
{
    static ProcessFinder finder;
    return finder;
}

std::shared_ptr<const QVariantMap> &sortDirections()
{
    static std::shared_ptr<const QVariantMap> directions;
    return directions;
}

} // namespace

quint32 systemVersionFromComponents(qint64 major, qint64 minor, qint64 patch)
{
    // A minus sign would end up among the digits, so negative parts are refused first.
    if (major < 0 || minor < 0 || patch < 0)
        return 0;
    bool ok = false;
    // The parts are joined without padding: 10, 15 and 7 give "10157", read as 0x10157. A value
    // beyond 32 bits makes toUInt clear ok, and the answer is 0.
    const QString digits = QString::number(major) + QString::number(minor) + QString::number(patch);
    const uint value = digits.toUInt(&ok, 16);
    return ok ? quint32(value) : 0;
}

quint32 SystemVersion()
{
    static const quint32 version = systemVersionFromComponents(10, 15, 7);
    return version;
}

bool appearanceIsDark(const QPalette &appearance)
{
    return appearance.color(QPalette::Window).lightnessF() < appearance.color(QPalette::WindowText).lightnessF();
}

bool appearanceIsDark()
{
    return appearanceIsDark(QGuiApplication::palette());
}

double DegreesToRadians(double degrees)
{
    return degrees * 3.141592653589793 / 180;
}

QImage imageFromScreenWithRect(const QRectF &screenRect, const QRectF &frame, QWidget *view)
{
    if (!view)
        return QImage();
    // Qt's global coordinates already start at the top left: no flip.
    const QPoint topLeft = view->mapFromGlobal(screenRect.topLeft().toPoint());
    // The size may be fractional; the aligned rectangle grows outward to whole units, so no edge
    // is cut off.
    const QRect area = QRectF(QPointF(topLeft), screenRect.size()).toAlignedRect();
    QImage image = view->grab(area).toImage();
    if (image.isNull())
        return image;
    const qreal ratio = image.devicePixelRatio();
    // The grab is counted in device pixels, the frame in logical ones: a 100 by 50 frame at ratio
    // 2 wants 200 by 100. An empty frame leaves the grab at its own size.
    const QSize wanted = (frame.size() * ratio).toSize();
    if (!wanted.isEmpty() && image.size() != wanted) {
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(ratio);
    }
    return image;
}

void DrawAlternateBackgroundColor(QPainter *painter, const QVariantMap &rowInfo, const QRectF &rect)
{
    if (!painter)
        return;
    // A missing key reads as 0, which means an even row without the group line.
    const qint16 colorCode = qint16(rowInfo.value(QStringLiteral("colorCode")).toInt());
    const qint16 firstGroupLine = qint16(rowInfo.value(QStringLiteral("isFirstGroupLine")).toInt());
    const bool dark = appearanceIsDark();

    painter->save();
    // Compared with 0 rather than 1, because -3 % 2 is -1 in C++ and must count as odd too.
    const bool odd = (colorCode % 2) != 0;
    const double grey = dark ? (odd ? 0.12 : 0.08) : (odd ? 0.99 : 0.95);
    painter->fillRect(rect, QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f));
    if (firstGroupLine != 0) {
        const double lineGrey = dark ? 0.27 : 0.753;
        QPen pen(QColor::fromRgbF(float(lineGrey), float(lineGrey), float(lineGrey), 1.0f));
        pen.setWidthF(0.5);
        painter->setPen(pen);
        // R.y is the row's top in Qt's top-left coordinates.
        painter->drawLine(QPointF(rect.width(), rect.y()), QPointF(rect.x(), rect.y()));
    }
    painter->restore();
}

QSizeF PropotionalSizeWithSize(double width, double height, double maxWidth)
{
    // Checked before the raise to 16, which would otherwise turn an empty side into a visible one.
    if (width <= 0 || height <= 0)
        return QSizeF(0, 0);
    const double w = qMax(width, 16.0);
    double h = qMax(height, 16.0);
    if (w > maxWidth)
        h = h * maxWidth / w;
    return QSizeF(w, h);
}

bool FindAProcess(const QString &bundleIdentifier)
{
    ProcessFinder finder;
    {
        // Only the copy is made under the mutex: the finder may then take its time, or call
        // setProcessFinder itself, without meeting the lock.
        std::lock_guard lock(utilitiesMutex());
        finder = processFinder();
    }
    if (finder)
        return finder(bundleIdentifier);
    return !platform::sharedWorkspace()->runningApplicationsWithBundleIdentifier(bundleIdentifier).isEmpty();
}

void setProcessFinder(ProcessFinder finder)
{
    std::lock_guard lock(utilitiesMutex());
    processFinder() = std::move(finder);
}

QString majorAppVersionWithVersion(const QString &version)
{
    const qsizetype dot = version.indexOf(QLatin1Char('.'));
    // "4.2.1" has its first dot at index 1 and gives "4"; a text that starts with a dot gives the
    // empty text.
    return dot < 0 ? version : version.left(dot);
}

void SetSortingAscendingDict(const QVariantMap &directions)
{
    // The table is copied before the lock, so the mutex is held only while the pointer is
    // replaced.
    auto table = std::make_shared<const QVariantMap>(directions);
    std::lock_guard lock(utilitiesMutex());
    sortDirections() = std::move(table);
}

std::shared_ptr<const QVariantMap> SortingAscendingDict()
{
    std::lock_guard lock(utilitiesMutex());
    return sortDirections();
}

bool MainIsSearching()
{
    return false;
}
