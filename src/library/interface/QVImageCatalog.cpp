#include "library/interface/QVImageCatalog.h"

#include <QHash>

namespace {

QHash<QString, QPixmap> &addedImages()
{
    static QHash<QString, QPixmap> images;
    return images;
}

} // namespace

QPixmap QVImageCatalog::imageNamed(const QString &name)
{
    if (name.isEmpty())
        return QPixmap();
    const auto added = addedImages().constFind(name);
    if (added != addedImages().constEnd())
        return *added;
    QPixmap image(QStringLiteral(":/images/") + name);
    if (image.isNull())
        image = QPixmap(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
    return image;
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
