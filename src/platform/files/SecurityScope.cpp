#include "platform/files/SecurityScope.h"

#include <QHash>
#include <QMutex>

namespace platform {

namespace {

struct Counters
{
    QMutex mutex;
    SecurityScopeCounts totals;
    QHash<QString, qint64> balance;
};

Counters &counters()
{
    // Never destroyed: a source record that goes with a static (a list's
    // shared model) stops its access while the statics are destroyed.
    static Counters &c = *new Counters;
    return c;
}

QString keyOf(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString();
}

} // namespace

bool startAccessingSecurityScopedResource(const QUrl &url)
{
    QMutexLocker locker(&counters().mutex);
    ++counters().totals.starts;
    ++counters().balance[keyOf(url)];
    return true;
}

void stopAccessingSecurityScopedResource(const QUrl &url)
{
    QMutexLocker locker(&counters().mutex);
    ++counters().totals.stops;
    --counters().balance[keyOf(url)];
}

SecurityScopeCounts securityScopeCounts()
{
    QMutexLocker locker(&counters().mutex);
    return counters().totals;
}

qint64 securityScopeBalance(const QUrl &url)
{
    QMutexLocker locker(&counters().mutex);
    return counters().balance.value(keyOf(url));
}

void resetSecurityScopeCountsForTesting()
{
    QMutexLocker locker(&counters().mutex);
    counters().totals = {};
    counters().balance.clear();
}

} // namespace platform
