/*
 * Holds the one table of library applications and answers look-ups by bundle identifier. Finding
 * an entry and naming an application both read that table, the naming only after QVFilesUtilities
 * has answered with an empty name.
 */
#include "library/apps/QVLibraryApplication.h"

#include "library/QVFilesUtilities.h"

const QList<QVLibraryApplication> &supportedLibraryApplications()
{
    // Built on the first call and const from then on, so the entry pointers handed out below stay
    // valid until static objects are destroyed at exit.
    static const QList<QVLibraryApplication> applications{
        {QLatin1String(kPhotosAppIdentifier), QStringLiteral("Photos"), QStringLiteral("manage_photos_app"),
         QStringLiteral("ask_close_photos")},
        {QLatin1String(kiTunesAppIdentifier), QStringLiteral("iTunes"), QStringLiteral("manage_iTunes_app"),
         QStringLiteral("ask_close_iTunes")},
        {QLatin1String(kLightroomAppIdentifier), QStringLiteral("Lightroom Classic"),
         QStringLiteral("manage_lightroom_app"), QStringLiteral("ask_close_lightroom")},
        {QLatin1String(kApertureAppIdentifier), QStringLiteral("Aperture"), QStringLiteral("manage_aperture_app"),
         QStringLiteral("ask_close_aperture")},
        {QLatin1String(kiPhotoAppIdentifier), QStringLiteral("iPhoto"), QStringLiteral("manage_iphoto_app"),
         QStringLiteral("ask_close_iPhoto")},
    };
    return applications;
}

const QVLibraryApplication *supportedLibraryApplication(const QString &identifier)
{
    // The comparison is exact and case-sensitive: "com.apple.photos" finds nothing, though
    // "com.apple.Photos" is in the table.
    for (const QVLibraryApplication &application : supportedLibraryApplications()) {
        if (application.identifier == identifier)
            return &application;
    }
    return nullptr;
}

QString libraryAppNameWithIdentifier(const QString &identifier)
{
    const QString name = QVFilesUtilities::sharedControl()->appNameWithIdentifier(identifier);
    if (!name.isEmpty())
        return name;
    // With no name from the system, "com.apple.iPhoto" becomes "iPhoto".
    if (const QVLibraryApplication *application = supportedLibraryApplication(identifier))
        return application->name;
    return identifier;
}
