#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

// Reads the binary form ("bplist00") into the values of PropertyList.h.
// Strict: every offset, length and reference is checked against the data,
// references that loop are refused, integers outside [-2^63, 2^64) are refused,
// strings and keys are read whole (NUL included), dates keep their double
// seconds. Objects shared between containers are decoded once; data whose
// expanded tree would be far larger than the file is refused.
std::optional<QVariant> binaryPropertyListFromData(const QByteArray &data, QString *error);

} // namespace platform
