#pragma once

#include <QString>

// The login item: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop, that starts this
// program at login. Main thread.
class QVLoginItem
{
public:
    // The entry's path.
    static QString entryPath();
    // Enables (writes the entry atomically) or disables (removes it; or,
    // when a system-wide entry of that name exists, writes one that hides it
    // with Hidden=true) the login item. False with the reason in *error.
    static bool setEnabled(bool enabled, QString *error = nullptr);
    // The program as one Exec argument: double quotes, a backslash before
    // ", `, $ and \, and % written %%; then the entry's string escape of "\".
    static QString quotedExecArgument(const QString &program);
};
