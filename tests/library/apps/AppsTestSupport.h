/*
 * Helpers shared by the tests of the library applications: texts built the way the alerts build
 * them, so that a test can compare whole titles, and the identifiers of three supported
 * applications as QString.
 */
#pragma once

#include "library/apps/QVLibraryApplication.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "platform/settings/StringTables.h"

#include <QStringList>

namespace appstest {

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// An "Errors" text with its "%@" filled, as the alerts show it.
inline QString errorText(const char *key, const QStringList &names = {})
{
    return platform::fillPlaceholders(platform::localizedString(s(key), s(platform::kErrorsTable)), names);
}

// Titles come in the order of the requests, so first() and last() on the result mean the oldest
// and the newest alert.
inline QStringList alertTitles(const platform::RecordingAlertPresenter &alerts)
{
    QStringList titles;
    for (const platform::AlertRequest &request : alerts.requests())
        titles.append(request.title);
    return titles;
}

inline const QString kPhotos = QLatin1String(kPhotosAppIdentifier);
inline const QString kiTunes = QLatin1String(kiTunesAppIdentifier);
inline const QString kLightroom = QLatin1String(kLightroomAppIdentifier);

} // namespace appstest
