/*
 * Checks that the application's folders follow the XDG variables and fall back below the home
 * folder when these are empty or relative, and that a fresh test environment replaces the old one
 * on disk and in the variables. The tests change process-wide variables.
 */
#include "platform/settings/AppPaths.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(AppPathsTest, FollowsXdgVariables)
{
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-config");
    EXPECT_EQ(platform::applicationSupportFolder(), QStringLiteral("/tmp/xdg-data/org.velmora.Velmora"));
    EXPECT_EQ(platform::databasesFolder(), QStringLiteral("/tmp/xdg-data/org.velmora.Velmora/Databases"));
    EXPECT_EQ(platform::userDefaultsFile(), QStringLiteral("/tmp/xdg-config/org.velmora.Velmora.plist"));
}

TEST(AppPathsTest, UnsetOrRelativeVariablesFallBackBelowHome)
{
    const QString home = testenv::home();
    for (const char *value : {"", "relative/path"}) {
        qputenv("XDG_DATA_HOME", value);
        qputenv("XDG_CONFIG_HOME", value);
        EXPECT_EQ(platform::dataHome(), home + QStringLiteral("/.local/share")) << value;
        EXPECT_EQ(platform::configHome(), home + QStringLiteral("/.config")) << value;
    }
}

TEST(AppPathsTest, FreshEnvironmentReplacesTheOldOne)
{
    const QString before = testenv::root();
    QFile marker(testenv::home() + QStringLiteral("/marker"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    testenv::installFreshEnvironment();
    EXPECT_NE(testenv::root(), before);
    EXPECT_FALSE(QFileInfo::exists(before)) << "the previous test's folder is removed";
    EXPECT_EQ(qEnvironmentVariable("HOME"), testenv::home());
    // In QFile's permission bits 0x0070 stands for the group and 0x0007 for others, so the mask
    // demands a runtime folder open to its owner alone, as the XDG rules ask.
    EXPECT_EQ(int(QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).permissions()) & 0x0077, 0);
}
