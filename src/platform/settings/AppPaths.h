#pragma once

#include <QString>

namespace platform {

// The bundle identifier names the settings file, the support folder and
// is the object of application-wide notifications.
inline constexpr char kBundleIdentifier[] = "org.velmora.Velmora";

QString bundleIdentifier();

// $XDG_CONFIG_HOME (default ~/.config). Read each call, so tests can move it.
QString configHome();
// $XDG_DATA_HOME (default ~/.local/share).
QString dataHome();
// $XDG_CACHE_HOME (default ~/.cache).
QString cacheHome();

// <dataHome>/<bundle identifier>; created on demand by callers that write.
QString applicationSupportFolder();
// <applicationSupportFolder>/Databases.
QString databasesFolder();
// <applicationSupportFolder>/Library/Application Support: the results
// exported to the companion application.
QString exportFolder();
// <configHome>/<bundle identifier>.plist: the user defaults file.
QString userDefaultsFile();

} // namespace platform
