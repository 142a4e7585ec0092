#include "app/shell/QVCommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLineTest, QtsOptionsPassAndTheOnesChoosingThePlatformAreKept)
{
    // As a session manager restarts a program, with Qt's options in both spellings.
    const QVCommandLine line = QVCommandLine::parse({"velmora", "-session", "10d2e3f4", "--platform", "wayland;xcb",
                                                     "-display", ":3", "-platformpluginpath", "/opt/qt/platforms",
                                                     "-style=Fusion", "--reverse", "-qwindowtitle", "--help"});
    // A value is never read as an option: "--help" above is a title.
    EXPECT_EQ(line.action(), QVCommandLine::Action::Run) << line.error().toStdString();
    EXPECT_EQ(line.platform(), QStringLiteral("wayland;xcb"));
    EXPECT_EQ(line.display(), QStringLiteral(":3"));
    EXPECT_EQ(line.platformPluginPath(), QStringLiteral("/opt/qt/platforms"));
}

TEST(CommandLineTest, NoArgumentsRun)
{
    const QVCommandLine line = QVCommandLine::parse({"velmora"});
    EXPECT_EQ(line.action(), QVCommandLine::Action::Run);
    EXPECT_TRUE(line.platform().isEmpty());
    EXPECT_TRUE(line.display().isEmpty());
}
