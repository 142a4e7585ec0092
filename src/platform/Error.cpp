#include "platform/Error.h"

#include <string.h>

namespace platform {

QString systemErrorText(int errnum)
{
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be the buffer.
    return QString::fromLocal8Bit(::strerror_r(errnum, buffer, sizeof buffer));
}

Error Error::posix(int errnum)
{
    Error error;
    error.domain = QLatin1String(kPOSIXErrorDomain);
    error.code = errnum;
    error.userInfo.insert(QLatin1String(kErrorStringKey), systemErrorText(errnum));
    return error;
}

} // namespace platform
