#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace testenv {

// The icon theme taken away for a test, as on a bare desktop: the search
// paths point at an empty folder; the theme in force before comes back when
// the guard ends, whatever the test asserted.
class NoIconTheme
{
public:
    explicit NoIconTheme(const QString &emptyFolder)
        : m_paths(QIcon::themeSearchPaths()), m_theme(QIcon::themeName()), m_fallback(QIcon::fallbackThemeName())
    {
        QIcon::setThemeSearchPaths({emptyFolder});
        QIcon::setThemeName(QStringLiteral("velmora-no-theme"));
        QIcon::setFallbackThemeName(QStringLiteral("velmora-no-theme"));
    }
    ~NoIconTheme()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_theme);
        QIcon::setFallbackThemeName(m_fallback);
    }
    NoIconTheme(const NoIconTheme &) = delete;
    NoIconTheme &operator=(const NoIconTheme &) = delete;

private:
    QStringList m_paths;
    QString m_theme;
    QString m_fallback;
};

} // namespace testenv
