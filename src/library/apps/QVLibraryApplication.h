#pragma once

#include <QList>
#include <QString>

// One of the five applications whose libraries can be sources, with the keys
// of its leave-to-quit question.
struct QVLibraryApplication
{
    QString identifier;     // bundle identifier
    QString name;           // its name, where no desktop entry names it
    QString manageTitleKey; // title of the question whether it may be quit and reopened
    QString askCloseKey;    // user default: that question suppressed
};

inline constexpr char kPhotosAppIdentifier[] = "com.apple.Photos";
inline constexpr char kiTunesAppIdentifier[] = "com.apple.iTunes";
inline constexpr char kLightroomAppIdentifier[] = "com.adobe.LightroomClassicCC7";
inline constexpr char kApertureAppIdentifier[] = "com.apple.Aperture";
inline constexpr char kiPhotoAppIdentifier[] = "com.apple.iPhoto";

// Photos, iTunes, Lightroom Classic, Aperture, iPhoto: the order of every look-up.
const QList<QVLibraryApplication> &supportedLibraryApplications();
// The supported application with the bundle identifier, or nullptr.
const QVLibraryApplication *supportedLibraryApplication(const QString &identifier);

// The application's name for alerts: its desktop entry's name, else the
// table's (this system has no desktop entry for any of the five), else the
// identifier itself.
QString libraryAppNameWithIdentifier(const QString &identifier);
