#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The Exec key of a desktop entry turned into an argument vector, as the
// Desktop Entry rules say: arguments split at blanks, double quotes group
// (a backslash escapes ", `, $ and \ inside them), and the field codes
// %f %F %u %U take the file (as one argument, whatever it holds), %% is a
// "%", the deprecated codes and %i %c %k are dropped. The vector is run
// without a shell, so nothing in the file's path can become a command.
class DesktopEntryExec
{
public:
    // None, with a reason in *error, for an empty line, unbalanced quotes, a
    // reserved character outside quotes, or an unknown field code.
    static std::optional<QStringList> expand(const QString &exec, const QString &filePath, QString *error = nullptr);
};

} // namespace platform
