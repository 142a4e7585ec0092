// The end of the process while a job still holds the last source record and
// the registry's watchers still see changes: the record goes, with its
// security-scope stop, before main() returns.
#include "SourceTestSupport.h"

#include "EndCases.h"

#include "platform/files/SecurityScope.h"
#include "platform/threads/Latch.h"
#include "platform/threads/OperationQueue.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QDir>

#include <cstdio>

namespace {

const bool kRecordCase = testenv::registerEndCase("record", [] {
    const QString folder = testenv::home() + QStringLiteral("/Tree");
    QDir().mkpath(folder);
    const QUrl url = QUrl::fromLocalFile(folder);
    platform::startAccessingSecurityScopedResource(url);
    std::shared_ptr<QVSourceItem> record = QVSourceItem::initWithDictionary(sourcetest::itemFor(folder), nullptr);
    auto started = std::make_shared<platform::Latch>();
    sourcesOperationQueue().addOperation([record = std::move(record), started]() mutable {
        started->countDown();
        testenv::lateWorkPause();
        testenv::failIfStaticsAreGoing("a job holding the last source record");
        record.reset(); // stops the security scope, as the record goes
        std::fprintf(stderr, "the last record went\n");
    });
    started->waitFor(std::chrono::seconds(10));
});

TEST(SourceEndTest, AJobHoldingTheLastRecordEndsBeforeTheStatics)
{
    testenv::expectEndCaseEndsCleanly(QStringLiteral("record"), {"the last record went"});
}

} // namespace
