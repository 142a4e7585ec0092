// The source list's passes that run on the GUI thread: one pass of the
// nested-source rule over 500 sources must stay under 20 ms.
#include "BenchSupport.h"
#include "sources/list/QVNestedSourceRule.h"
#include "sources/model/QVCriteria.h"
#include "sources/model/QVSourceItem.h"
#include "sources/model/QVSourceKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QString g_root;

// 50 outer folders with 9 inner ones each; every other outer one is on.
QVNestedSourceRule::SourceItems makeSources()
{
    QVNestedSourceRule::SourceItems items;
    for (int outer = 0; outer < 50; ++outer) {
        const QString outerPath = g_root + QStringLiteral("/outer%1").arg(outer);
        for (int inner = -1; inner < 9; ++inner) {
            const QString path = inner < 0 ? outerPath : outerPath + QStringLiteral("/inner%1/deeper").arg(inner);
            QDir().mkpath(path);
            const QVariantMap item{{sourcekeys::kUrl, QUrl::fromLocalFile(path)},
                                   {sourcekeys::kObservingIsOn, inner < 0 ? outer % 2 == 0 : true},
                                   {sourcekeys::kObservingHasStarted, true},
                                   {sourcekeys::kShowAcceptedDupes, false},
                                   {sourcekeys::kExcludedByLocation, QVariantList()},
                                   {sourcekeys::kRawExcludedExtensions, QVariantList{QStringLiteral("")}},
                                   {sourcekeys::kCriteria, QVCriteria::sharedControl()->defaultCriteria()},
                                   {sourcekeys::kDatabasePath, QStringLiteral("")}};
            items << QVSourceItem::initWithDictionary(item, nullptr);
        }
    }
    return items;
}

void BM_NestedRulePass500(benchmark::State &state)
{
    const QVNestedSourceRule::SourceItems items = makeSources();
    const QVNestedSourceRule rule;
    for (auto _ : state)
        rule.pauseRelativeFolders(items);
    state.counters["sources"] = double(items.size());
}
BENCHMARK(BM_NestedRulePass500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    g_root = dir.path();
    benchsupport::useHomeBelow(g_root);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
