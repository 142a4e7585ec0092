/*
 * Checks how a leading tilde is turned into a home folder, and where that folder comes from when
 * HOME is changed, empty or unset. The later tests swap HOME for one scope at a time through a
 * guard object, so each expectation has to run while its guard is alive.
 */
#include "library/StringPathExtensions.h"

#include "TestEnv.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class HomeOverride
{
public:
    explicit HomeOverride(const QByteArray &home) : m_saved(qgetenv("HOME")), m_had(qEnvironmentVariableIsSet("HOME"))
    {
        // A null array removes HOME, while an empty but non-null one sets it to an empty string;
        // the last test needs both.
        if (home.isNull())
            qunsetenv("HOME");
        else
            qputenv("HOME", home);
    }
    ~HomeOverride()
    {
        // qgetenv gives an empty array for an unset and for an empty variable alike, so the flag
        // decides which state to restore.
        if (m_had)
            qputenv("HOME", m_saved);
        else
            qunsetenv("HOME");
    }

private:
    QByteArray m_saved;
    bool m_had;
};

} // namespace

TEST(StringPathExtensionsTest, OnlyOurOwnTildeIsExpanded)
{
    const QString home = testenv::home();
    struct Case
    {
        const char *path;
        QString expanded;
    };
    // Quotes, "%@" and "%1" must come through as plain text, which they would not if the path
    // served as a format string.
    const Case cases[] = {
        {"~", home},
        {"~/", home + QStringLiteral("/")},
        {"~/Pictures/r\u00e9sum\u00e9 \"%@\" %1", home + QStringLiteral("/Pictures/r\u00e9sum\u00e9 \"%@\" %1")},
        // Another user's home is not ours with the name glued on.
        {"~bob/x", QStringLiteral("~bob/x")},
        {"~bob", QStringLiteral("~bob")},
        {"/tmp/~x", QStringLiteral("/tmp/~x")},
        {"x~", QStringLiteral("x~")},
        {"", QStringLiteral("")},
    };
    for (const Case &c : cases) {
        for (bool actualHome : {true, false})
            EXPECT_EQ(stringByExpandingTildeInPathIsForActualHome(QString::fromUtf8(c.path), actualHome), c.expanded)
                << c.path << " actualHome " << actualHome;
    }
    // Both forms agree with Qt's home folder: Linux has no container.
    EXPECT_EQ(stringByExpandingTildeInPathIsForActualHome(QStringLiteral("~"), false), QDir::homePath());
}

TEST(StringPathExtensionsTest, RealHomeDirectoryFollowsHome)
{
    EXPECT_EQ(RealHomeDirectory(), testenv::home());
    {
        HomeOverride other("/srv/h\xc3\xa9me");
        EXPECT_EQ(RealHomeDirectory(), QStringLiteral("/srv/h\u00e9me"));
        EXPECT_EQ(stringByExpandingTildeInPathIsForActualHome(QStringLiteral("~/a"), true),
                  QStringLiteral("/srv/h\u00e9me/a"));
    }
    {
        // Plain joining of "/" and "/a" would give "//a".
        HomeOverride root("/");
        EXPECT_EQ(stringByExpandingTildeInPathIsForActualHome(QStringLiteral("~/a"), true), QStringLiteral("/a"));
        EXPECT_EQ(stringByExpandingTildeInPathIsForActualHome(QStringLiteral("~"), true), QStringLiteral("/"));
    }
}

TEST(StringPathExtensionsTest, WithoutHomeTheUserDatabaseOrTheRootAnswers)
{
    for (const QByteArray &missing : {QByteArray(), QByteArray("")}) {
        HomeOverride unset(missing);
        const QString home = RealHomeDirectory();
        EXPECT_TRUE(home.startsWith(QLatin1Char('/'))) << home.toStdString();
        EXPECT_NE(home, testenv::home());
    }
}
