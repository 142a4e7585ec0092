#include "platform/Error.h"

#include <string.h>

namespace platform {

Error Error::posix(int errnum)
{
    char buffer[256];
    // GNU strerror_r answers a pointer that may or may not be the buffer.
    const char *text = ::strerror_r(errnum, buffer, sizeof buffer);
    Error error;
    error.domain = QLatin1String(kPOSIXErrorDomain);
    error.code = errnum;
    error.userInfo.insert(QLatin1String(kErrorStringKey), QString::fromLocal8Bit(text));
    return error;
}

} // namespace platform
