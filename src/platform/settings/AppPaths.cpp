/*
 * Derives the program's folders and settings file from environment variables and the bundle
 * identifier. Each path is computed anew on every call by appending to a base folder; nothing is
 * cached and no folder is created here.
 */
#include "platform/settings/AppPaths.h"

#include <QDir>

namespace platform {

namespace {

QString homeFolder()
{
    // An unset and an empty HOME look the same here, and both fall back to Qt's home folder.
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

// The XDG base directory rule: an unset, empty or relative value falls back to the default.
QString xdgFolder(const char *variable, const char *fallbackBelowHome)
{
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    // A relative value such as "conf" is ignored, since it would depend on the working directory.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(homeFolder() + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

} // namespace

QString bundleIdentifier()
{
    return QString::fromLatin1(kBundleIdentifier);
}
QString configHome()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}
QString dataHome()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}
QString cacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

QString applicationSupportFolder()
{
    return dataHome() + QLatin1Char('/') + bundleIdentifier();
}
QString databasesFolder()
{
    return applicationSupportFolder() + QLatin1String("/Databases");
}
QString exportFolder()
{
    return applicationSupportFolder() + QLatin1String("/Library/Application Support");
}
QString userDefaultsFile()
{
    return configHome() + QLatin1Char('/') + bundleIdentifier() + QLatin1String(".plist");
}

} // namespace platform
