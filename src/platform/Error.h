#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// The error domain of system error numbers; "errorString" holds the system's text.
inline constexpr char kPOSIXErrorDomain[] = "NSPOSIXErrorDomain";
inline constexpr char kErrorStringKey[] = "errorString";

// The system's text for an error number (thread-safe strerror_r).
QString systemErrorText(int errnum);

// What an operation reports through its error out-parameter: a domain, a code
// in that domain and a dictionary with details.
struct Error
{
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    bool isNull() const { return domain.isEmpty(); }

    // Domain kPOSIXErrorDomain, code errnum, {"errorString": the system's text for it}.
    static Error posix(int errnum);
};

} // namespace platform
