#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

// Images by name: those added at run time first, then the application's
// resources (":/images/<name>.png", in the dark appearance
// ":/images/dark/<name>.png" where the image has a dark copy; "@2x" copies on
// screens of a higher pixel ratio). A name without an image answers a null
// pixmap, which callers treat as "no image". Main thread, but for the
// QImage answers below.
class QVImageCatalog
{
public:
    static QPixmap imageNamed(const QString &name);
    // Whether a usable image has that name.
    static bool imageExists(const QString &name) { return !imageNamed(name).isNull(); }
    // The image, or, when it is missing, a visible placeholder of the size and
    // one log line per name: a missing picture must show where it belongs.
    static QPixmap imageOrPlaceholderNamed(const QString &name, const QSize &placeholderSize);
    // A dashed outline of the size, in a grey that shows on light and dark.
    static QPixmap placeholderImage(const QSize &size);
    // The names reported missing so far (imageOrPlaceholderNamed), in order.
    static QStringList missingImageNames();
    // Adds an image drawn at run time (tests add theirs); a null pixmap removes it.
    static void setImage(const QString &name, const QPixmap &image);
    static void removeAllAddedImages();

    // A template image (one ink, its shape in the alpha) as an icon drawn in
    // the application palette's button-text colour at paint time, so that it
    // follows the appearance; the disabled colour when disabled.
    static QIcon templateIconNamed(const QString &name);
    // The template image's shape filled with the colour.
    static QPixmap tintedImage(const QPixmap &image, const QColor &color);

    // The application's own icon at every size it ships, for the windows, the
    // tray and the notices.
    static QIcon applicationIcon();
    // The icon drawn for that side (16, 24, 32, 48, 64, 128, 256, 512), else
    // scaled from the next larger one; any thread.
    static QImage applicationIconImage(int side);
};
