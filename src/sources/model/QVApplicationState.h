#pragma once

#include <QString>

// Process-wide state that the indexer, the search driver and the source list
// change and the application shell reads (the quit guard, the window title).
// The counters are atomic: index jobs and searches run on many threads.

// YES adds one running index job, NO takes one away (the count may go below 0).
void SetIsIndexing(bool isIndexing);
// YES adds one running search, NO takes one away; the count never goes below 0.
void SetIsSearching(bool isSearching);

qint64 runningIndexJobsCount();
qint64 runningSearchesCount();
// The quit guard's "stop and quit" sets both counts back to 0.
void resetRunningCounts();

// The name of the source selected in the window's source list; null before the first call.
void setCurrentSelectedSourceName(const QString &name);
QString currentSelectedSourceName();
