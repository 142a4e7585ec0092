#pragma once

#include <QPixmap>
#include <QString>

// Images by name: those added at run time first, then the application's
// resources (":/images/<name>", also with ".png"). A name without an image
// answers a null pixmap, which callers treat as "no image". Main thread.
class QVImageCatalog
{
public:
    static QPixmap imageNamed(const QString &name);
    // Whether a usable image has that name.
    static bool imageExists(const QString &name) { return !imageNamed(name).isNull(); }
    // Adds an image drawn at run time (tests add theirs); a null pixmap removes it.
    static void setImage(const QString &name, const QPixmap &image);
    static void removeAllAddedImages();
};
