#pragma once

#include "library/libraries/QVAppSourceContainerItem.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

// The texts a library reader offers to describe its library to the user,
// shared by the photo and the music library readers. identifier is the
// library application's bundle identifier; its name fills the texts.
namespace QVLibraryDescription {

// "app_libraries" with the application's name.
QString headerName(const QString &identifier);
// "database_cant_be_read" with the application's name; while the application
// is not running, followed by additionals (the reader's own hint) after a
// blank line.
QString cantReadErrorString(const QString &identifier, const QString &additionals);
// "opened_app_mess" with the application's name twice.
QString openedAppErrorMessage(const QString &identifier);
// "database_not_found_title".
QString cantReadErrorTitle();

// A container's projectID as it is saved: an album's uuid, a playlist's ID.
inline QVariant savedProjectID(const QString &projectID)
{
    return projectID;
}
inline QVariant savedProjectID(const std::optional<qint64> &projectID)
{
    return projectID ? QVariant(*projectID) : QVariant();
}

// {"projectID": the container's projectID} for each container, in order;
// Library is the reader's container class (a container of another class
// saves an empty projectID).
template<class Library>
QVariantList itemsForSavingWithArray(const std::vector<std::shared_ptr<QVAppSourceContainerItem>> &containers)
{
    QVariantList items;
    items.reserve(qsizetype(containers.size()));
    for (const auto &container : containers) {
        const auto library = std::dynamic_pointer_cast<Library>(container);
        items.append(
            QVariantMap{{QStringLiteral("projectID"), library ? savedProjectID(library->projectID()) : QVariant()}});
    }
    return items;
}

} // namespace QVLibraryDescription
