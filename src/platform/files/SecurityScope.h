#pragma once

#include <QUrl>

namespace platform {

// Security-scoped access. Linux has no sandbox, so starting and stopping are
// no-ops; they are counted so tests can check that callers pair them.
bool startAccessingSecurityScopedResource(const QUrl &url); // always true
void stopAccessingSecurityScopedResource(const QUrl &url);

struct SecurityScopeCounts
{
    qint64 starts = 0;
    qint64 stops = 0;
};

SecurityScopeCounts securityScopeCounts();
// Starts minus stops for one location (a trailing "/" does not count).
qint64 securityScopeBalance(const QUrl &url);
void resetSecurityScopeCountsForTesting();

} // namespace platform
