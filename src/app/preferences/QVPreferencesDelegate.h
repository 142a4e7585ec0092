#pragma once

#include <QVariantMap>

// What the preferences window asks of the application delegate: the
// registered defaults of each pane's keys, and their revert. The shell's
// delegate implements it; tests use a fake.
class QVPreferencesDelegate
{
public:
    virtual ~QVPreferencesDelegate() = default;

    // {"show_result_when_paused", "launch_at_login"} with their registered defaults.
    virtual QVariantMap defaultGeneralPreferences() const = 0;
    // {"security_moving_to_trash", "size_unit", "autostarts_preview"}.
    virtual QVariantMap defaultResultPreferences() const = 0;
    // Gives each key its value in the stored and the registered settings.
    virtual void revertToInitialValuesInDictionary(const QVariantMap &values) = 0;
    // The initial values of the seven don't-show-again warning flags (all NO).
    virtual QVariantMap initialWarningValues() const = 0;
};
