#include "sources/model/QVApplicationState.h"

#include <QMutex>

#include <atomic>

namespace {

std::atomic<qint64> g_indexJobs{0};
std::atomic<qint64> g_searches{0};

QMutex g_nameMutex;
QString g_selectedSourceName;

} // namespace

void SetIsIndexing(bool isIndexing)
{
    g_indexJobs.fetch_add(isIndexing ? 1 : -1);
}

void SetIsSearching(bool isSearching)
{
    if (isSearching) {
        g_searches.fetch_add(1);
        return;
    }
    // Each pass lowers it once, at its end; the quit guard may have set it to 0
    // meanwhile: clamp at 0 without a lost update.
    qint64 current = g_searches.load();
    while (!g_searches.compare_exchange_weak(current, current > 0 ? current - 1 : 0)) {}
}

qint64 runningIndexJobsCount()
{
    return g_indexJobs.load();
}
qint64 runningSearchesCount()
{
    return g_searches.load();
}

void resetRunningCounts()
{
    g_indexJobs.store(0);
    g_searches.store(0);
}

void setCurrentSelectedSourceName(const QString &name)
{
    QMutexLocker locker(&g_nameMutex);
    g_selectedSourceName = name;
}

QString currentSelectedSourceName()
{
    QMutexLocker locker(&g_nameMutex);
    return g_selectedSourceName;
}
