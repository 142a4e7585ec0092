// Runs the built program itself: what it does before any window exists.
#include "TestEnv.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row becomes its own test. The name ends up in the test's name, so it must be unique and
// made of letters and digits.
struct StartCase
{
    const char *name;
    QStringList arguments;
    // Applied after the base environment, so a pair here replaces a base value:
    // {"XDG_RUNTIME_DIR", ""} leaves the program with an empty runtime folder setting.
    std::vector<std::pair<const char *, const char *>> env;
    int exitCode;
    const char *out;   // stdout starts so ("" for empty)
    const char *err;   // stderr starts so ("" for empty)
    bool oneErrorLine; // stderr is exactly one line
};

class ProgramStartTest : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(ProgramStartTest, AnswersWithoutADisplayAndWritesNothing)
{
    const StartCase &c = GetParam();
    // A home and a runtime folder that must stay empty.
    const QString home = testenv::root() + QStringLiteral("/scratch-home");
    const QString runtime = testenv::root() + QStringLiteral("/scratch-run");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(QDir().mkpath(runtime));
    // A runtime folder is meant to be open to its owner alone. Qt prints a warning to stderr when
    // it looks up one with wider access, and that would upset the stderr checks below.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    // Starts empty rather than as a copy of the system's, so a DISPLAY or WAYLAND_DISPLAY of the
    // session running the tests does not leak in. The NoSession row depends on that.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), system.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // The sanitizer build's settings.
    for (const QString &name : system.keys())
        if (name.endsWith(QLatin1String("SAN_OPTIONS")))
            env.insert(name, system.value(name));
    for (const auto &[name, value] : c.env)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));

    QProcess program;
    program.setProcessEnvironment(env);
    // A file written under a relative path would land in home too, where the check for an empty
    // folder finds it.
    program.setWorkingDirectory(home);
    program.start(QStringLiteral(VELMORA_PROGRAM), c.arguments);
    // A program that gets past its start checks and stays running fails here after a minute
    // instead of hanging the suite.
    ASSERT_TRUE(program.waitForFinished(60000)) << program.errorString().toStdString();
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());

    // The exit code means something only after a normal exit, so a crash is reported apart from a
    // wrong code.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.exitCode) << err.toStdString();
    // An empty expectation needs its own branch: every string starts with "", so startsWith alone
    // would accept any output.
    EXPECT_TRUE(*c.out ? out.startsWith(QString::fromUtf8(c.out)) : out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(*c.err ? err.startsWith(QString::fromUtf8(c.err)) : err.isEmpty()) << err.toStdString();
    if (c.oneErrorLine) {
        EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    }
    EXPECT_EQ(testenv::namesIn(home), QStringList()) << "written below HOME";
    EXPECT_EQ(testenv::namesIn(runtime), QStringList()) << "written below XDG_RUNTIME_DIR";
}

// Code 0 goes with an answered help or version, 2 with bad arguments and 1 with no usable session.
// Rows that pair an option with the dead display :999 show that arguments are handled before the
// display is tried. In DisplayOptionNamesNoServer the message must name :998, so the option wins
// over the variable.
const StartCase kStartCases[] = {
    {"Help", {"--help"}, {}, 0, "Usage: velmora ", "", false},
    {"ShortHelp", {"-h"}, {}, 0, "Usage: velmora ", "", false},
    {"Version", {"--version"}, {}, 0, "Velmora " VELMORA_VERSION "\n", "", false},
    {"VersionBeforeABadDisplay", {"-v"}, {{"DISPLAY", ":999"}}, 0, "Velmora " VELMORA_VERSION "\n", "", false},
    {"HelpAfterQtOptions", {"-style", "Fusion", "-reverse", "--help"}, {}, 0, "Usage: velmora ", "", false},
    {"UnknownOption", {"--bogus"}, {{"DISPLAY", ":999"}}, 2, "", "velmora: unknown option '--bogus'\nUsage: velmora ", false},
    {"UnknownValueForm", {"-platform=xcb"}, {}, 2, "", "velmora: unknown option '-platform=xcb'\nUsage: ", false},
    {"StrayArgument", {"somefile"}, {}, 2, "", "velmora: unexpected argument 'somefile'\nUsage: ", false},
    {"OptionWithoutValue", {"-platform"}, {}, 2, "", "velmora: the option '-platform' needs a value\nUsage: ", false},
    {"DisplayNamesNoServer",
     {},
     {{"DISPLAY", ":999"}},
     1,
     "",
     "Velmora needs a desktop session: no X server accepts a connection on DISPLAY=:999.\n",
     true},
    {"DisplayOptionNamesNoServer",
     {"-platform", "xcb", "-display", ":998"},
     {{"DISPLAY", ":999"}},
     1,
     "",
     "Velmora needs a desktop session: no X server accepts a connection on DISPLAY=:998.\n",
     true},
    {"NoSession", {}, {}, 1, "", "Velmora needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set.\n", true},
    {"WaylandNamesNoCompositor", {}, {{"WAYLAND_DISPLAY", "wayland-none"}}, 1, "", "Velmora needs a desktop session: ", true},
    {"WaylandWithoutRuntimeFolder",
     {},
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", ""}},
     1,
     "",
     "Velmora needs a desktop session: ",
     true},
};

INSTANTIATE_TEST_SUITE_P(Runs, ProgramStartTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

} // namespace
