#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Extended attributes of a file ("user.*" names on Linux). Many file systems
// and containers have none, so the reader is a seam that tests replace.
class ExtendedAttributes
{
public:
    using Reader = std::function<std::optional<QByteArray>(const QString &path, const QByteArray &name)>;

    // The attribute's bytes, following a symbolic link; none when the item or
    // the attribute is missing or cannot be read.
    static std::optional<QByteArray> value(const QString &path, const QByteArray &name);

    // Tests only: answer from this reader instead (an empty reader restores the system's).
    static void setReaderForTesting(Reader reader);
};

} // namespace platform
