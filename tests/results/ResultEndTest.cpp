// The end of the process while a merge runs and another result arrives: the
// merge is joined before main() returns, the late one is refused.
#include "ResultTestSupport.h"

#include "EndCases.h"

#include "platform/threads/Latch.h"

#include <QMimeDatabase>

#include <cstdio>

using namespace resulttest;

namespace {

// A list whose show runs on the merge thread when the end begins.
class SlowList : public RecordingList
{
public:
    void showResult() override
    {
        RecordingList::showResult();
        entered.countDown();
        testenv::lateWorkPause();
        testenv::failIfStaticsAreGoing("a merge");
        (void)QMimeDatabase().mimeTypeForName(QStringLiteral("image/png"));
        if (late)
            late();
        std::fprintf(stderr, "the merge ended\n");
    }

    platform::Latch entered;
    std::function<void()> late;
};

class MergeAtTheEnd : public ResultTest
{
public:
    void TestBody() override {}

    void start()
    {
        auto slow = std::make_shared<SlowList>();
        list = slow;
        ResultTest::SetUp();
        for (const char *name : {"/a1", "/a2", "/b1", "/b2"})
            addFile(QString::fromLatin1(name).mid(1), QByteArray("content of ") + name);
        makeController();
        const auto result = foundList({{1, {"/a1", "/a2"}}, {2, {"/b1", "/b2"}}});
        // A second result arrives while the first merge ends.
        slow->late = [this, result] { post(result); };
        post(result);
        // The merge asks the main thread on its way: served meanwhile.
        testenv::waitFor([slow] { return slow->entered.isReleased(); }, std::chrono::seconds(20));
    }

    void post(const std::shared_ptr<FoundNodeList> &result)
    {
        platform::NotificationCenter::defaultCenter().post(
            searchkeys::kSearchDidComplete, platform::NotificationObject(static_cast<const void *>(source.get())),
            payload(result));
    }
};

// Left for the end: its objects outlive the case.
const bool kMergeCase = testenv::registerEndCase("merge", [] {
    static MergeAtTheEnd *const leftRunning = new MergeAtTheEnd;
    leftRunning->start();
});

TEST(ResultEndTest, AMergeRunningAtTheEndIsJoinedAndALateOneRefused)
{
    const testenv::EndCaseResult result =
        testenv::expectEndCaseEndsCleanly(QStringLiteral("merge"), {"the merge ended", "the process is ending"});
    // The late result is refused on its way to a merge: one merge ran.
    EXPECT_EQ(result.output.count(QStringLiteral("the merge ended")), 1);
}

} // namespace
