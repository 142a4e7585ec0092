#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace platform {

// One line of /proc/self/mountinfo, octal escapes decoded.
struct MountTableEntry
{
    quint32 major = 0;
    quint32 minor = 0;
    QByteArray root;       // the folder of the file system mounted here ("/" or a subvolume, a bind source)
    QByteArray mountPoint;
    QByteArray fsType;
    QByteArray source;
    QByteArray superOptions;

    quint64 device() const;
    bool sameMount(const MountTableEntry &other) const
    {
        return major == other.major && minor == other.minor && mountPoint == other.mountPoint && root == other.root;
    }
};

// The mount table as the event stream needs it: which mount holds a folder,
// and whether that mount is still there.
class MountTable
{
public:
    static QList<MountTableEntry> parse(const QByteArray &text);
    // The current table (the test reader's when one is set).
    static QList<MountTableEntry> current();
    // The mount whose point is the longest whole-component prefix of a
    // canonical path (of mounts stacked on one point, the topmost).
    static std::optional<MountTableEntry> holding(const QList<MountTableEntry> &table, const QByteArray &canonicalPath);

    // Tests only: the table text; an empty function restores /proc/self/mountinfo.
    static void setReaderForTesting(std::function<QByteArray()> reader);
};

} // namespace platform
