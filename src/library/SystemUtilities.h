#pragma once

#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QPainter;
class QWidget;

// Small process-wide utilities that many components call.

// The system version in the comparable encoding: the decimal major, minor and
// patch numbers written one after another and read as hexadecimal digits, so
// 10.12.0 is 0x10120. Linux has no such version; the answer is the fixed
// 10.15.7 (0x10157), at or above every threshold the callers test.
quint32 SystemVersion();
// The encoding itself ("#%ld%ld%ld" read as hex); 0 when it does not fit.
quint32 systemVersionFromComponents(qint64 major, qint64 minor, qint64 patch);

// Whether the palette is a dark one: its window colour is darker than its
// text colour (Qt 6.4 has no colour-scheme query). No argument: the application's.
bool appearanceIsDark(const QPalette &appearance);
bool appearanceIsDark();

double DegreesToRadians(double degrees);

// A still picture of what the view shows inside screenRect (global, top-left
// origin), sized frame.size(). Grabs the view itself, which also works where
// screen capture gives black images (Wayland). Null without a view. Main thread.
QImage imageFromScreenWithRect(const QRectF &screenRect, const QRectF &frame, QWidget *view);

// The background of one duplicates-list row: an opaque grey by the parity of
// rowInfo["colorCode"] and the appearance, and, when rowInfo["isFirstGroupLine"]
// is set, a 0.5-point line along the top edge. Keeps the painter's state. Main thread.
void DrawAlternateBackgroundColor(QPainter *painter, const QVariantMap &rowInfo, const QRectF &rect);

// Both sides raised to at least 16, the height scaled by maxWidth / width when
// the width exceeds maxWidth; the zero size when a side is not above 0.
QSizeF PropotionalSizeWithSize(double width, double height, double maxWidth);

// Whether an application with that bundle identifier runs: one is in the
// running-applications registry of platform::sharedWorkspace(), unless a
// finder is set. Linux has no bundle identifiers, so the registry lists none
// but what tests note there: NO.
bool FindAProcess(const QString &bundleIdentifier);
using ProcessFinder = std::function<bool(const QString &bundleIdentifier)>;
void setProcessFinder(ProcessFinder finder); // an empty finder restores the registry

// The text before the first "."; the whole text when it has none.
QString majorAppVersionWithVersion(const QString &version);

// The sort directions of the result list: column key -> ascending (bool).
// A store replaces the whole table; a reader keeps the table it got alive.
void SetSortingAscendingDict(const QVariantMap &directions);
std::shared_ptr<const QVariantMap> SortingAscendingDict(); // nullptr before the first store

bool MainIsSearching(); // always NO
