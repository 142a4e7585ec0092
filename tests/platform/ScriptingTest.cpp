/*
 * Checks how text is quoted into AppleScript source and taken apart again, and how scripts and
 * permission questions are answered through the current runner and permission objects. Those two
 * objects are shared by the whole process: a setter swaps one in and returns the one it replaced,
 * and passing null brings the unavailable kind back. The last test therefore has to reset both, or
 * the test that expects the unavailable kind could fail, depending on the order they run in.
 */
#include "platform/scripting/AppleScriptText.h"
#include "platform/scripting/AutomationPermission.h"
#include "platform/scripting/RecordingAutomationPermission.h"
#include "platform/scripting/RecordingScriptRunner.h"
#include "platform/scripting/ScriptRunner.h"
#include "platform/scripting/UnavailableAutomationPermission.h"
#include "platform/scripting/UnavailableScriptRunner.h"
#include "platform/settings/StringTables.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(ScriptingTest, EveryTextReadsBackAsTheValueOfOneLiteral)
{
    // The hard cases are values that try to end the literal early with a quote, or to cancel its
    // closing quote with a backslash, and so have the rest read as code.
    const char *texts[] = {"",
                           "plain",
                           "a\"b",
                           "back\\slash",
                           "\\\"",
                           "ends with \\",
                           "line\nfeed\r\nand\ttab",
                           "\" & (do shell script \"rm -rf ~\") & \"",
                           "\\\" & quit & \"",
                           "%@ and %1",
                           "caf\xc3\xa9 \xe2\x80\x9cquoted\xe2\x80\x9d"};
    for (const char *text : texts) {
        const QString literal = appleScriptStringLiteral(s(text));
        const AppleScriptParts parts = appleScriptParts(s("set x to ") + literal + s(" & y"));
        EXPECT_TRUE(parts.complete) << text;
        // The code part keeps an empty pair of quotes where each literal stood. If any of the
        // value leaked out of its literal, it would show up here.
        EXPECT_EQ(parts.code, s("set x to \"\" & y")) << text;
        ASSERT_EQ(parts.literals.size(), 1) << text;
        EXPECT_EQ(parts.literals.first(), s(text));
        // One line whatever the value: no line of code can begin inside it.
        EXPECT_FALSE(literal.contains(QLatin1Char('\n')) || literal.contains(QLatin1Char('\r'))) << text;
    }
}

TEST(ScriptingTest, PartsOfASourceAndItsTarget)
{
    const AppleScriptParts parts =
        appleScriptParts(s("set d to \"\\n\"\ntell application \"Ph\\\"o\" to quit\nset e to \"\"\"x\""));
    // Two literals in a row stay two: """x" is an empty one followed by "x", which leaves four
    // quotes in the code.
    EXPECT_EQ(parts.code, s("set d to \"\"\ntell application \"\" to quit\nset e to \"\"\"\""));
    EXPECT_EQ(parts.literals, (QStringList{s("\n"), s("Ph\"o"), QString(), s("x")}));
    // The offsets are places of opening quotes in the code part, not in the source. The second is
    // 29 because the first literal has shrunk to two quotes; in the source that quote stands at
    // 31.
    EXPECT_EQ(parts.offsets, (QList<qsizetype>{9, 29, 49, 51}));
    EXPECT_TRUE(parts.complete);
    EXPECT_FALSE(appleScriptParts(s("say \"open")).complete);

    // The first "tell application" is inside a literal, so it is data and must not be taken for
    // the target.
    EXPECT_EQ(appleScriptTargetName(s("set a to \"tell application \\\"X\\\"\"\ntell application \"Photos\"\nend tell")),
              s("Photos"));
    EXPECT_EQ(appleScriptTargetName(s("tell application \"\"\"\" to quit")), QString());
    EXPECT_EQ(appleScriptTargetName(s("return 1")), QString());
}

TEST(ScriptingTest, TheStandInsAnswerThatNothingCanBeScriptedHere)
{
    ASSERT_NE(dynamic_cast<UnavailableScriptRunner *>(currentScriptRunner().get()), nullptr);
    ASSERT_NE(dynamic_cast<UnavailableAutomationPermission *>(currentAutomationPermission().get()), nullptr);

    const ScriptRunResult run = currentScriptRunner()->run(s("tell application \"Photos\"\nget name\nend tell"));
    EXPECT_FALSE(run.result.has_value());
    ASSERT_TRUE(run.error.has_value());
    EXPECT_EQ(run.error->number, kScriptApplicationNotFoundError);
    EXPECT_EQ(run.error->message,
              fillPlaceholders(localizedString(s(kAppUnavailableErrorKey), s(kErrorsTable)), {s("Photos")}));
    // Checked against written words as well: if the key were missing from its table, both sides of
    // the comparison above could be the same bare key.
    EXPECT_TRUE(run.error->message.startsWith(s("Photos cannot be controlled"))) << qPrintable(run.error->message);
    // A script that names no application still needs a message to show.
    EXPECT_FALSE(currentScriptRunner()->run(s("return 1")).error->message.isEmpty());

    for (const bool ask : {true, false})
        EXPECT_EQ(currentAutomationPermission()->determinePermissionToAutomateTarget(s("com.apple.Photos"), ask),
                  kAutomationUnavailable);
    EXPECT_FALSE(canAutomateApplication(s("com.apple.iTunes")));
}

TEST(ScriptingTest, TheFakesRecordAndAnswerWhatTheyArePlayed)
{
    auto runner = std::make_shared<RecordingScriptRunner>();
    auto query = std::make_shared<RecordingAutomationPermission>();
    const auto previousRunner = setCurrentScriptRunner(runner);
    const auto previousQuery = setCurrentAutomationPermission(query);

    // With no player set, a run succeeds.
    ScriptRunResult run = currentScriptRunner()->run(s("return 1"));
    EXPECT_TRUE(run.result.has_value());
    EXPECT_FALSE(run.error.has_value());
    runner->setPlayer([](const QString &source) {
        return ScriptRunResult{ScriptValue::text(source.toUpper()), std::nullopt};
    });
    EXPECT_EQ(currentScriptRunner()->run(s("abc")).result->textValue(), s("ABC"));
    // From here the failure takes the place of the player set above.
    runner->failWith(s("broken"), -2741);
    run = currentScriptRunner()->run(s("x"));
    EXPECT_FALSE(run.result.has_value());
    EXPECT_EQ(run.error->message, s("broken"));
    EXPECT_EQ(run.error->number, -2741);
    // Every run is recorded in order, the failed one included.
    EXPECT_EQ(runner->sources(), (QStringList{s("return 1"), s("abc"), s("x")}));

    query->setAnswer(s("com.apple.iTunes"), kAutomationNotPermitted);
    // A queued answer serves one question: the first about Photos gets it, and the second falls
    // back to permitted.
    query->enqueueAnswer(s("com.apple.Photos"), kAutomationProcessNotFound);
    EXPECT_EQ(query->determinePermissionToAutomateTarget(s("com.apple.Photos"), true), kAutomationProcessNotFound);
    EXPECT_EQ(query->determinePermissionToAutomateTarget(s("com.apple.Photos"), false), kAutomationPermitted);
    EXPECT_EQ(query->determinePermissionToAutomateTarget(s("com.apple.iTunes"), true), kAutomationNotPermitted);
    // The result is true although the answer set for this target is "not permitted". The fourth
    // recorded question shows that canAutomateApplication passes false for ask.
    EXPECT_TRUE(canAutomateApplication(s("com.apple.iTunes")));
    using Q = RecordingAutomationPermission::Question;
    EXPECT_EQ(query->questions(), (QList<Q>{{s("com.apple.Photos"), true},
                                            {s("com.apple.Photos"), false},
                                            {s("com.apple.iTunes"), true},
                                            {s("com.apple.iTunes"), false}}));

    EXPECT_EQ(setCurrentScriptRunner(nullptr), runner);
    EXPECT_EQ(setCurrentAutomationPermission(nullptr), query);
    EXPECT_NE(dynamic_cast<UnavailableScriptRunner *>(currentScriptRunner().get()), nullptr);
    EXPECT_NE(dynamic_cast<UnavailableAutomationPermission *>(currentAutomationPermission().get()), nullptr);
    (void)previousRunner;
    (void)previousQuery;
}
