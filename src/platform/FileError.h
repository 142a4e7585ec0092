#pragma once

#include <QString>

namespace platform {

// A failed file operation: the errno value and a text for the log or an alert.
// code 0 means no error.
struct FileError
{
    int code = 0;
    QString text;

    bool isError() const { return code != 0; }

    // "<what>: <system text of code>", or the system text alone when what is empty.
    static FileError fromErrno(int code, const QString &what = QString());
};

// Stores the error when the caller asked for one; answers false so that a
// failing path can end with `return failWith(error, ...)`.
bool failWith(FileError *error, int code, const QString &what = QString());

} // namespace platform
