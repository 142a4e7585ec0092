/*
 * Turns the text of the kernel's mount table into entries and picks the one that holds a path.
 * current() fetches the text from the test reader or from /proc and hands it to parse(); the
 * caller then passes the list to holding(), so several lookups can share one snapshot. The reader
 * is the only state kept between calls, and a mutex guards it.
 */
#include "platform/MountTable.h"

#include <QFile>

#include <mutex>

#include <sys/sysmacros.h>

namespace platform {

namespace {

struct Seam
{
    std::mutex mutex;
    std::function<QByteArray()> reader;
};

Seam &seam()
{
    static Seam s;
    return s;
}

// Space, tab, newline and backslash are written as \ooo.
QByteArray unescape(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 so that the value fits a byte: \040 gives 4 << 3 = 32, a
        // space. Any other backslash is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3'
            && field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return out;
}

bool isUnder(const QByteArray &path, const QByteArray &mountPoint)
{
    // The root already ends in a slash, so the test below would look for a second one and miss
    // "/home".
    if (mountPoint == "/")
        return path.startsWith('/');
    // A path that starts with the mount point without being equal to it is longer, so the index
    // exists. The slash keeps /mnt/usb2 out of /mnt/usb.
    return path == mountPoint || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == '/');
}

} // namespace

quint64 MountTableEntry::device() const
{
    return quint64(makedev(major, minor));
}

QList<MountTableEntry> MountTable::parse(const QByteArray &text)
{
    QList<MountTableEntry> entries;
    for (const QByteArray &line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies, so the dash that ends them is searched for after
        // the six fixed fields.
        const qsizetype dash = fields.indexOf(QByteArray("-"), 6);
        if (fields.size() < 7 || dash < 0 || dash + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        bool majorOk = false, minorOk = false;
        MountTableEntry entry;
        entry.major = numbers.value(0).toUInt(&majorOk);
        entry.minor = numbers.value(1).toUInt(&minorOk);
        if (numbers.size() != 2 || !majorOk || !minorOk)
            continue;
        entry.root = unescape(fields[3]);
        entry.mountPoint = unescape(fields[4]);
        entry.fsType = unescape(fields[dash + 1]);
        entry.source = unescape(fields[dash + 2]);
        entry.superOptions = dash + 3 < fields.size() ? unescape(fields[dash + 3]) : QByteArray();
        if (entry.mountPoint.startsWith('/'))
            entries.append(entry);
    }
    return entries;
}

QList<MountTableEntry> MountTable::current()
{
    // The reader is copied out and run without the lock; one that called setReaderForTesting would
    // otherwise deadlock.
    std::function<QByteArray()> reader;
    {
        std::lock_guard lock(seam().mutex);
        reader = seam().reader;
    }
    if (reader)
        return parse(reader());
    // /proc files report a size of 0: read to the end.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

std::optional<MountTableEntry> MountTable::holding(const QList<MountTableEntry> &table, const QByteArray &canonicalPath)
{
    std::optional<MountTableEntry> best;
    for (const MountTableEntry &entry : table) {
        if (isUnder(canonicalPath, entry.mountPoint) && (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = entry;
    }
    return best;
}

void MountTable::setReaderForTesting(std::function<QByteArray()> reader)
{
    std::lock_guard lock(seam().mutex);
    seam().reader = std::move(reader);
}

} // namespace platform
