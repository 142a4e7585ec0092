/*
 * Pairs an errno value with a readable text and carries both over into Error.
 */
#include "platform/FileError.h"

namespace platform {

FileError FileError::fromErrno(int code, const QString &what)
{
    const QString systemText = systemErrorText(code);
    FileError e;
    e.code = code;
    // With what "/a/b" and ENOENT the text is "/a/b: " followed by the system's text.
    e.text = what.isEmpty() ? systemText : what + QStringLiteral(": ") + systemText;
    return e;
}

Error FileError::toError() const
{
    if (!isError())
        return Error();
    Error error = Error::posix(code);
    // Replaces the bare system text that posix() stored.
    if (!text.isEmpty())
        error.userInfo.insert(QLatin1String(kErrorStringKey), text);
    return error;
}

bool failWith(FileError *error, int code, const QString &what)
{
    if (error)
        *error = FileError::fromErrno(code, what);
    return false;
}

} // namespace platform
