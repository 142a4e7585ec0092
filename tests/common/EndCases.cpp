/*
 * Runs a named piece of work in a child copy of the current test binary and judges how that
 * process ends. Static initializers fill a table of cases; the parent passes a name through an
 * environment variable, and the child looks it up and starts it. A flag set during static
 * destruction lets late work notice that it outlived main() and exit with a status of its own,
 * which the parent tells apart from a crash or a hang.
 */
#include "EndCases.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace testenv {

namespace {

constexpr const char *kCaseVariable = "VELMORA_END_CASE";

std::map<std::string, std::function<void()>> &cases()
{
    // Made on first use, so static initializers of other files can register in whatever order they
    // run, and never deleted, so no static destructor takes it away.
    static auto &made = *new std::map<std::string, std::function<void()>>;
    return made;
}

std::atomic<bool> g_staticsGoing{false};

// Destroyed first of the statics when it is made last.
struct Boundary
{
    ~Boundary() { g_staticsGoing.store(true); }
};

} // namespace

bool registerEndCase(const char *name, std::function<void()> start)
{
    // A name registered twice keeps the later case.
    cases()[name] = std::move(start);
    return true;
}

QString endCaseToRun()
{
    return qEnvironmentVariable(kCaseVariable);
}

bool startEndCase(const QString &name)
{
    const auto it = cases().find(name.toStdString());
    if (it == cases().end())
        return false;
    it->second();
    return true;
}

bool staticsAreGoing()
{
    return g_staticsGoing.load();
}

void failIfStaticsAreGoing(const char *what)
{
    if (!staticsAreGoing())
        return;
    std::fprintf(stderr, "END CASE FAULT: %s ran after main() returned\n", what);
    std::fflush(stderr);
    // Leaves without running further destructors or exit handlers, hence the explicit flush above.
    std::_Exit(kRanAfterTheStatics);
}

void markTheStaticsBoundary()
{
    static Boundary boundary;
    (void)boundary;
}

void lateWorkPause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

EndCaseResult runEndCase(const QString &name, std::chrono::milliseconds timeout)
{
    EndCaseResult result;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kCaseVariable), name);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter excludes every test, so a child that did not act on the variable would run none
    // instead of starting children of its own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=-*")});
    if (!child.waitForStarted(int(timeout.count())))
        return result;
    // The timeout counts afresh here, so start and run together may take up to twice its length.
    result.finished = child.waitForFinished(int(timeout.count()));
    if (!result.finished) {
        child.kill();
        child.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(child.readAll());
    result.crashed = child.exitStatus() == QProcess::CrashExit;
    result.exitCode = child.exitCode();
    return result;
}

EndCaseResult expectEndCaseEndsCleanly(const QString &name, const std::vector<const char *> &said)
{
    const EndCaseResult result = runEndCase(name);
    SCOPED_TRACE(result.output.toStdString());
    if (!result.finished) {
        ADD_FAILURE() << "the end hung";
        return result;
    }
    EXPECT_FALSE(result.crashed);
    EXPECT_NE(result.exitCode, kRanAfterTheStatics) << "work ran after main() returned";
    EXPECT_EQ(result.exitCode, 0);
    for (const char *line : said)
        EXPECT_TRUE(result.output.contains(QString::fromLatin1(line))) << line;
    return result;
}

} // namespace testenv
