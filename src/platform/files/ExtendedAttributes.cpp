/*
 * Reads one extended attribute of a path as raw bytes, from a reader held in a process-wide slot
 * when one is installed, otherwise with getxattr.
 */
#include "platform/files/ExtendedAttributes.h"

#include "platform/PathBytes.h"
#include "platform/threads/GuardedValue.h"

#include <QFile>

#include <errno.h>
#include <sys/xattr.h>

namespace platform {

namespace {

GuardedValue<ExtendedAttributes::Reader> &testReader()
{
    // Made on first use, so no other static initialiser can meet it unmade.
    static GuardedValue<ExtendedAttributes::Reader> reader;
    return reader;
}

std::optional<QByteArray> systemValue(const QString &path, const QByteArray &name)
{
    const QByteArray p = platform::bytesOfPath(path);
    // The size can change between the two calls; try again on ERANGE.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // With a null buffer getxattr answers just the size; an attribute of 0 bytes passes on as
        // an empty array, not as none.
        const ssize_t size = ::getxattr(p.constData(), name.constData(), nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray data(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::getxattr(p.constData(), name.constData(), data.data(), size_t(data.size()));
        if (got >= 0) {
            // The value may have shrunk since its size was asked: 10 bytes reserved and 6 read
            // leave 6.
            data.truncate(qsizetype(got));
            return data;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> ExtendedAttributes::value(const QString &path, const QByteArray &name)
{
    if (path.isEmpty() || name.isEmpty())
        return std::nullopt;
    const Reader reader = testReader().load();
    return reader ? reader(path, name) : systemValue(path, name);
}

void ExtendedAttributes::setReaderForTesting(Reader reader)
{
    testReader().store(std::move(reader));
}

} // namespace platform
