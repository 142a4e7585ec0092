#include "platform/FileError.h"

#include <cstring>

namespace platform {

FileError FileError::fromErrno(int code, const QString &what)
{
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    const char *system = ::strerror_r(code, buffer, sizeof buffer);
    const QString systemText = QString::fromLocal8Bit(system);
    FileError e;
    e.code = code;
    e.text = what.isEmpty() ? systemText : what + QStringLiteral(": ") + systemText;
    return e;
}

bool failWith(FileError *error, int code, const QString &what)
{
    if (error)
        *error = FileError::fromErrno(code, what);
    return false;
}

} // namespace platform
