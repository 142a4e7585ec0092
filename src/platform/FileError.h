#pragma once

#include "platform/Error.h"

#include <QString>

namespace platform {

// A failed file operation of the platform layer: the errno value and a text
// with its context for the log or an alert; code 0 means no error. The
// operations of the system's own interface answer platform::Error (domain,
// code, user info); toError() is the one bridge between the two.
struct FileError
{
    int code = 0;
    QString text;

    bool isError() const { return code != 0; }

    // A POSIX-domain Error with this code and, under "errorString", this text
    // (it names the file as well as the cause); a null Error for no error.
    Error toError() const;

    // "<what>: <system text of code>", or the system text alone when what is empty.
    static FileError fromErrno(int code, const QString &what = QString());
};

// Stores the error when the caller asked for one; answers false so that a
// failing path can end with `return failWith(error, ...)`.
bool failWith(FileError *error, int code, const QString &what = QString());

} // namespace platform
