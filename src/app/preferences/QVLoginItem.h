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
    // The program as the entry's Exec names it: its bare file name when PATH
    // finds this very file under that name, so an installed program is still
    // found after the folder it was started from moves; else its quoted path.
    static QString execProgram(const QString &program);
    // The entry that starts program at login, with the application's icon.
    static QByteArray entryText(const QString &program);
};
