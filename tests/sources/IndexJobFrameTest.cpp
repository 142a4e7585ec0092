// The frame every index job runs in: one job of a source at a time, in queue
// order, the running-job count raised and lowered once per job, the record's
// busy flags through the main thread, and "wholeIndexDidStop" after every job.
#include "IndexerTestSupport.h"

#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/threads/Latch.h"
#include "platform/threads/MainThread.h"
#include "sources/indexer/QVIndexerKeys.h"
#include "sources/model/QVApplicationState.h"
#include "sources/search/QVSearchKeys.h"

#include <QThread>

using namespace indexertest;

namespace {

class IndexJobFrameTest : public IndexerFixture
{
protected:
    // Records the order of the work and the state each saw.
    struct Trace
    {
        QMutex mutex;
        QStringList order;
        QList<qint64> counts;
        void add(const QString &name)
        {
            QMutexLocker locker(&mutex);
            order.append(name);
            counts.append(runningIndexJobsCount());
        }
    };
};

} // namespace

TEST_F(IndexJobFrameTest, JobsOfOneSourceRunOneAtATimeInQueueOrder)
{
    sourcetest::NotificationRecorder posts({QString(indexerkeys::kWholeIndexDidStop)});
    const qint64 baseline = runningIndexJobsCount();
    Trace trace;
    platform::Latch queued;
    using Kind = QVIndexerCntrl::JobKind;
    indexer()->addIndexJob(record, Kind::Update, "first", [&] {
        queued.waitFor(std::chrono::seconds(10)); // the others are queued meanwhile
        trace.add(QStringLiteral("first"));
        // A follow-up queued from a job runs after it and after those queued before.
        indexer()->addIndexJob(record, Kind::Update, "follow-up", [&] { trace.add(QStringLiteral("follow-up")); });
    });
    indexer()->addIndexJob(record, Kind::Update, "second", [&] { trace.add(QStringLiteral("second")); });
    indexer()->addIndexJob(record, Kind::WholeIndex, "third", [&] { trace.add(QStringLiteral("third")); });
    queued.countDown();

    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded == 4; }));
    EXPECT_EQ(trace.order, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                                        QStringLiteral("follow-up")}));
    EXPECT_EQ(trace.counts, (QList<qint64>{baseline + 1, baseline + 1, baseline + 1, baseline + 1}))
        << "raised once per job, and never two jobs of one source at once";
    EXPECT_EQ(runningIndexJobsCount(), baseline);

    // One notice per job, on the main thread, with the source's URL as object and no payload.
    const std::vector<sourcetest::Posted> ended = posts.posts();
    ASSERT_EQ(ended.size(), 4u);
    for (const sourcetest::Posted &p : ended) {
        EXPECT_TRUE(p.onMainThread);
        EXPECT_EQ(p.object, platform::NotificationObject(QVIndexerCntrl::wholeIndexDidStopObject(record->url())));
        EXPECT_TRUE(p.userInfo.isEmpty());
    }
    EXPECT_FALSE(record->isIndexing());
    EXPECT_FALSE(record->isWholeIndexing());
    EXPECT_FALSE(record->isUpadingIndex());
}

TEST_F(IndexJobFrameTest, BusyFlagsAreRaisedOnTheMainThreadBeforeTheWorkAndAllClearedAtItsEnd)
{
    struct Seen
    {
        bool indexing = false;
        bool wholeIndexing = false;
        bool updating = false;
        bool onMain = false;
    };
    Seen full;
    Seen update;
    const auto look = [this](Seen *seen) {
        // The block that raises the flags was queued before the work started.
        platform::runOnMainAndWait([this, seen] {
            seen->indexing = record->isIndexing();
            seen->wholeIndexing = record->isWholeIndexing();
            seen->updating = record->isUpadingIndex();
            seen->onMain = platform::isMainThread();
        });
    };
    indexer()->addIndexJob(record, QVIndexerCntrl::JobKind::WholeIndex, "full", [&] { look(&full); });
    indexer()->addIndexJob(record, QVIndexerCntrl::JobKind::Update, "update", [&] { look(&update); });
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded == 2; }));
    EXPECT_TRUE(full.indexing);
    EXPECT_TRUE(full.wholeIndexing);
    EXPECT_FALSE(full.updating);
    EXPECT_FALSE(update.indexing) << "the full index's end cleared it";
    EXPECT_TRUE(update.updating);
    EXPECT_FALSE(record->isIndexing());
    EXPECT_FALSE(record->isUpadingIndex());
}

TEST_F(IndexJobFrameTest, JobsOfTwoSourcesRunSideBySide)
{
    const QString otherFolder = tree.createDir(QStringLiteral("other"));
    const std::shared_ptr<QVSourceItem> other =
        QVSourceItem::initWithDictionary(sourcetest::itemFor(otherFolder), nullptr);
    int otherEnded = 0;
    const platform::ObserverToken otherToken = platform::NotificationCenter::defaultCenter().addObserver(
        indexerkeys::kWholeIndexDidStop, QVIndexerCntrl::wholeIndexDidStopObject(other->url()),
        [&](const platform::Notification &) { ++otherEnded; });

    // The first source's job waits for the second's: with the jobs of all
    // sources in one line, this would run into the deadline instead.
    platform::Latch otherRan;
    std::atomic<bool> sawOther{false};
    indexer()->addIndexJob(record, QVIndexerCntrl::JobKind::Update, "waits",
                           [&] { sawOther = otherRan.waitFor(std::chrono::seconds(10)); });
    other->indexer()->addIndexJob(other, QVIndexerCntrl::JobKind::Update, "runs", [&] { otherRan.countDown(); });
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded == 1 && otherEnded == 1; }, std::chrono::seconds(15)));
    EXPECT_TRUE(sawOther);
    EXPECT_TRUE(other->indexer()->waitUntilIdle(std::chrono::seconds(5)));
    platform::NotificationCenter::defaultCenter().removeObserver(otherToken);
}

TEST_F(IndexJobFrameTest, JobThatThrowsEndsItsFrameAndIsNotTakenForDone)
{
    auto alerts = std::make_shared<platform::RecordingAlertPresenter>();
    const auto previous = platform::setCurrentAlertPresenter(alerts);
    sourcetest::NotificationRecorder posts({QString(indexerkeys::kNeedToBeReindexed)});
    const qint64 baseline = runningIndexJobsCount();
    for (const QVIndexerCntrl::JobKind kind : {QVIndexerCntrl::JobKind::Update, QVIndexerCntrl::JobKind::WholeIndex}) {
        SCOPED_TRACE(int(kind));
        const int before = jobsEnded;
        const qsizetype asked = posts.count(QString(indexerkeys::kNeedToBeReindexed));
        indexer()->addIndexJob(record, kind, "throws", [] { throw std::runtime_error("failed job"); });
        ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded == before + 1; }));
        EXPECT_TRUE(indexer()->waitUntilIdle(std::chrono::seconds(5)));
        EXPECT_EQ(runningIndexJobsCount(), baseline);
        EXPECT_FALSE(record->isUpadingIndex());
        EXPECT_FALSE(record->isIndexing());
        // What it was to write is left to a full index of the source, and the user is told.
        ASSERT_TRUE(testenv::waitFor([&] { return posts.count(QString(indexerkeys::kNeedToBeReindexed)) == asked + 1; }));
        const std::vector<sourcetest::Posted> reindex = posts.posts(QString(indexerkeys::kNeedToBeReindexed));
        ASSERT_EQ(qsizetype(reindex.size()), asked + 1);
        EXPECT_EQ(reindex.back().userInfo.value(searchkeys::kPath).toString(), source);
        ASSERT_TRUE(testenv::waitFor([&] { return alerts->requestCount() == asked + 1; }));
        EXPECT_TRUE(alerts->requests().back().title.contains(source));
        // A job that does its work makes the next failure heard again.
        indexer()->addIndexJob(record, QVIndexerCntrl::JobKind::Update, "works", [] {});
        ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded == before + 2; }));
    }
    platform::setCurrentAlertPresenter(previous);
}

TEST_F(IndexJobFrameTest, WorkThatAnswersItFailedHandsItOnAfterItsFrameEnded)
{
    const qint64 baseline = runningIndexJobsCount();
    std::atomic<qint64> countAtFailure{-1};
    std::atomic<int> failures{0};
    std::atomic<bool> threwSeen{true};
    indexer()->addIndexJob(
        record, QVIndexerCntrl::JobKind::Update, "fails", [] { return false; },
        [&](bool threw) {
            threwSeen = threw;
            countAtFailure = runningIndexJobsCount();
            ++failures;
        });
    ASSERT_TRUE(testenv::waitFor([&] { return jobsEnded == 1 && failures == 1; }));
    EXPECT_FALSE(threwSeen);
    EXPECT_EQ(countAtFailure.load(), baseline) << "the frame had ended";
}
