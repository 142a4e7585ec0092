/*
 * Builds the user-visible texts by looking up a string table entry and filling its placeholders
 * with the name that libraryAppNameWithIdentifier gives for the bundle identifier. The error texts
 * are taken from kErrorsTable, while the header names no table. Nothing is kept between calls.
 */
#include "library/libraries/QVLibraryDescription.h"

#include "library/SystemUtilities.h"
#include "library/apps/QVLibraryApplication.h"
#include "platform/settings/StringTables.h"

namespace QVLibraryDescription {

QString headerName(const QString &identifier)
{
    return platform::fillPlaceholders(platform::localizedString(QStringLiteral("app_libraries")),
                                      {libraryAppNameWithIdentifier(identifier)});
}

QString cantReadErrorString(const QString &identifier, const QString &additionals)
{
    const QString text = platform::fillPlaceholders(
        platform::localizedString(QStringLiteral("database_cant_be_read"), QString::fromLatin1(platform::kErrorsTable)),
        {libraryAppNameWithIdentifier(identifier)});
    // While the application runs, additionals is dropped. Otherwise it is joined on after a blank
    // line, so an empty hint still leaves two line feeds at the end.
    if (FindAProcess(identifier))
        return text;
    return platform::fillPlaceholders(QStringLiteral("%@\n\n%@"), {text, additionals});
}

QString openedAppErrorMessage(const QString &identifier)
{
    const QString name = libraryAppNameWithIdentifier(identifier);
    return platform::fillPlaceholders(
        platform::localizedString(QStringLiteral("opened_app_mess"), QString::fromLatin1(platform::kErrorsTable)),
        {name, name});
}

QString cantReadErrorTitle()
{
    return platform::localizedString(QStringLiteral("database_not_found_title"),
                                     QString::fromLatin1(platform::kErrorsTable));
}

} // namespace QVLibraryDescription
