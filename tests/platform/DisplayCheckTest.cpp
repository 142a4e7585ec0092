/*
 * Checks how DisplayCheck picks the Qt platforms to try and how it words the reason when none can
 * start. Two tables drive the parameterized tests: one compares the ordered candidates, the other
 * feeds a FakeMachine's probes to problem() and compares the message, which is empty when a
 * platform can start. The last tests call the system probes themselves, against the installed Qt
 * plugins and against sockets that are absent or hang up.
 */
#include "platform/display/DisplayCheck.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::DisplayCheck;

namespace {

QProcessEnvironment environment(const std::vector<std::pair<const char *, const char *>> &vars)
{
    // Starts empty and inherits nothing, so the session the tests run in can't change a result.
    QProcessEnvironment env;
    for (const auto &[name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

struct CandidateCase
{
    // Becomes part of the test's name, so it has to be unique in its table and made of letters and
    // digits.
    const char *name;
    const char *platformOption;
    std::vector<std::pair<const char *, const char *>> env;
    QStringList expected;
};

class DisplayCandidatesTest : public ::testing::TestWithParam<CandidateCase>
{
};

TEST_P(DisplayCandidatesTest, FollowQtsOrder)
{
    const CandidateCase &c = GetParam();
    EXPECT_EQ(DisplayCheck::platformCandidates(QString::fromLatin1(c.platformOption), environment(c.env)), c.expected);
}

// xcb is a candidate even without DISPLAY, and either WAYLAND_DISPLAY or the session type puts
// wayland before it. An explicit choice replaces this guess, the option before the environment. In
// "wayland;;xcb:opt" the empty piece is dropped and the plugin's options stay attached, which
// gives "wayland" and "xcb:opt".
const CandidateCase kCandidateCases[] = {
    {"NothingSet", "", {}, {"xcb"}},
    {"X11Session", "", {{"DISPLAY", ":0"}}, {"xcb"}},
    {"WaylandWithXwayland", "", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {"wayland", "xcb"}},
    {"WaylandSessionType", "", {{"XDG_SESSION_TYPE", "wayland"}}, {"wayland", "xcb"}},
    {"EnvironmentChooses", "", {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":0"}}, {"offscreen"}},
    {"EnvironmentList", "", {{"QT_QPA_PLATFORM", "wayland;;xcb:opt"}}, {"wayland", "xcb:opt"}},
    {"OptionWinsOverEnvironment", "minimal", {{"QT_QPA_PLATFORM", "offscreen"}}, {"minimal"}},
};

INSTANTIATE_TEST_SUITE_P(Platforms, DisplayCandidatesTest, ::testing::ValuesIn(kCandidateCases),
                         [](const ::testing::TestParamInfo<CandidateCase> &info) { return std::string(info.param.name); });

// A machine with the given plugins, whose X server and Wayland compositor
// answer or not; records what was probed.
struct FakeMachine
{
    QStringList plugins{"xcb", "offscreen"};
    bool x11Answers = false;
    bool waylandAnswers = false;
    QStringList probed;

    // The lambdas keep a pointer to this machine, so it has to outlive the probes. The connect
    // probes answer an empty string for success and otherwise the reason, which problem() puts
    // into its message.
    DisplayCheck::Probes probes()
    {
        DisplayCheck::Probes p;
        p.pluginExists = [this](const QString &name) { return plugins.contains(name); };
        p.connectX11 = [this](const QString &display) {
            probed << QStringLiteral("x11 ") + display;
            return x11Answers ? QString() : QStringLiteral("no X server on %1").arg(display);
        };
        p.connectWayland = [this](const QString &display) {
            probed << QStringLiteral("wayland ") + display;
            return waylandAnswers ? QString() : QStringLiteral("no compositor on %1").arg(display);
        };
        return p;
    }
};

struct ProblemCase
{
    const char *name;
    // The first member lists platforms as QT_QPA_PLATFORM does, and the third names an X display
    // that wins over DISPLAY. Left as {}, the environment decides.
    DisplayCheck::Choice choice;
    std::vector<std::pair<const char *, const char *>> env;
    QStringList plugins;
    bool x11Answers;
    bool waylandAnswers;
    const char *expected; // "" for none
};

class DisplayProblemTest : public ::testing::TestWithParam<ProblemCase>
{
};

TEST_P(DisplayProblemTest, SaysInOneLineWhyNoPlatformCanStart)
{
    const ProblemCase &c = GetParam();
    FakeMachine machine;
    machine.plugins = c.plugins;
    machine.x11Answers = c.x11Answers;
    machine.waylandAnswers = c.waylandAnswers;
    const QString problem = DisplayCheck::problem(c.choice, environment(c.env), machine.probes());
    // On a mismatch the list of probes made shows which servers were asked, and in what order.
    EXPECT_EQ(problem, QString::fromLatin1(c.expected)) << machine.probed.join(", ").toStdString();
    EXPECT_FALSE(problem.contains(QLatin1Char('\n')));
}

// Defined ahead of kProblemCases, which copies these lists while it is initialized; within one
// source file that happens in order of definition.
const QStringList kBase{"xcb", "offscreen", "minimal"};
const QStringList kWithWayland{"xcb", "offscreen", "wayland", "wayland-egl"};

// In NoSessionAtAll both servers would answer, yet the problem stands, since no variable names one
// to ask. One usable candidate is enough: in AListTriesEach wayland-egl has no plugin in kBase,
// but xcb connects, so the message is empty. When all fail, the reasons are joined in candidate
// order, as in "no compositor on wayland-1; no X server on :1."
const ProblemCase kProblemCases[] = {
    {"NoSessionAtAll", {}, {}, kBase, true, true, "Velmora needs a desktop session: no DISPLAY or WAYLAND_DISPLAY is set."},
    {"X11Answers", {}, {{"DISPLAY", ":0"}}, kBase, true, false, ""},
    {"DisplayNamesNoServer",
     {},
     {{"DISPLAY", ":999"}},
     kBase,
     false,
     false,
     "Velmora needs a desktop session: no X server on :999."},
    {"DisplayOptionWinsOverTheEnvironment",
     {"", "", ":7"},
     {{"DISPLAY", ":0"}},
     kBase,
     false,
     false,
     "Velmora needs a desktop session: no X server on :7."},
    {"OnlyWaylandWithoutItsPlugin",
     {},
     {{"WAYLAND_DISPLAY", "wayland-0"}},
     kBase,
     true,
     true,
     "Velmora needs a desktop session: Wayland needs Qt's Wayland platform plugin (Debian package qt6-wayland); "
     "DISPLAY is not set."},
    {"WaylandWithItsPlugin", {}, {{"WAYLAND_DISPLAY", "wayland-0"}}, kWithWayland, false, true, ""},
    {"WaylandWithoutPluginFallsBackToXwayland",
     {},
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
     kBase,
     true,
     false,
     ""},
    {"NeitherAnswers",
     {},
     {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
     kWithWayland,
     false,
     false,
     "Velmora needs a desktop session: no compositor on wayland-1; no X server on :1."},
    {"OffscreenNeedsNoDisplay", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, kBase, false, false, ""},
    {"ChosenX11WithoutServer",
     {},
     {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":999"}},
     kBase,
     false,
     false,
     "Velmora needs a desktop session: no X server on :999."},
    {"AListTriesEach", {"wayland-egl;xcb", "", ""}, {{"DISPLAY", ":0"}}, kBase, true, false, ""},
    {"UnknownPlugin",
     {"nosuch", "", ""},
     {{"DISPLAY", ":0"}},
     kBase,
     true,
     true,
     "Velmora needs a desktop session: Qt has no platform plugin \"nosuch\"."},
};

INSTANTIATE_TEST_SUITE_P(Machines, DisplayProblemTest, ::testing::ValuesIn(kProblemCases),
                         [](const ::testing::TestParamInfo<ProblemCase> &info) { return std::string(info.param.name); });

TEST(DisplayCheckTest, TheSystemProbesFindQtsPluginsAndMissNoServer)
{
    const DisplayCheck::Probes probes = DisplayCheck::systemProbes(QString(), QProcessEnvironment());
    // These two ask the real Qt installation, so the test needs the offscreen and xcb plugins to
    // be there.
    EXPECT_TRUE(probes.pluginExists(QStringLiteral("offscreen")));
    EXPECT_TRUE(probes.pluginExists(QStringLiteral("xcb")));
    EXPECT_FALSE(probes.pluginExists(QStringLiteral("nosuch")));
    // Relies on no X server running as display 999 on the test machine.
    EXPECT_EQ(probes.connectX11(QStringLiteral(":999")),
              QStringLiteral("no X server accepts a connection on DISPLAY=:999"));
    // A relative Wayland name lies in the runtime folder: without one, nothing is asked.
    EXPECT_EQ(probes.connectWayland(QStringLiteral("wayland-0")),
              QStringLiteral("XDG_RUNTIME_DIR is not set, so no Wayland compositor can be found"));
}

TEST(DisplayCheckTest, AWaylandSocketThatNobodyServesDoesNotCount)
{
    // A socket that accepts and hangs up at once: connecting works, no answer comes.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray path = (runtime.path() + QStringLiteral("/wayland-test")).toLocal8Bit();
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less leaves a byte for the terminating zero, which the zeroed address already
    // holds.
    ASSERT_LT(size_t(path.size()), sizeof address.sun_path);
    memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening starts before the thread does, so the probe can connect even if accept hasn't been
    // reached yet; the connection waits in the queue.
    ASSERT_EQ(listen(listener, 4), 0);
    // Closing the listener's queue hangs up every pending connection.
    std::thread closer([listener] {
        // Blocks until the probe connects. Closing the accepted socket then ends the connection
        // without a byte sent, which the probe has to tell from a compositor's answer.
        const int client = accept(listener, nullptr, nullptr);
        if (client >= 0)
            close(client);
    });
    const DisplayCheck::Probes probes = DisplayCheck::systemProbes(QString(), QProcessEnvironment());
    // An absolute WAYLAND_DISPLAY names the socket itself.
    EXPECT_EQ(
        probes.connectWayland(QString::fromLocal8Bit(path)),
        QStringLiteral("the Wayland compositor on WAYLAND_DISPLAY=%1 does not answer").arg(QString::fromLocal8Bit(path)));
    // The thread uses the listener until accept returns, so it is joined before the descriptor is
    // closed.
    closer.join();
    close(listener);
    // Nothing exists at this path, so the connection itself fails, and the message differs from
    // the one for a socket that accepts but stays silent.
    EXPECT_EQ(probes.connectWayland(runtime.path() + QStringLiteral("/wayland-none")),
              QStringLiteral("no Wayland compositor accepts a connection on WAYLAND_DISPLAY=%1")
                  .arg(runtime.path() + QStringLiteral("/wayland-none")));
}

} // namespace
