#pragma once

#include <QString>

// What the library readers post when they have read a library: object the
// caller's notification object (a source record), userInfo {kAppItems: the
// library items}, on the reading thread before the read returns.
inline const QString kAppSupporItemsDidload = QStringLiteral("appSupporItemsDidload");
inline const QString kAppItems = QStringLiteral("appItems");
