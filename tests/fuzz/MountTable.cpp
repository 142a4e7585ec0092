// The mount table is read from /proc/self/mountinfo, whose fields (mount
// points, sources, options) are chosen by whoever mounts. Any text parses
// without a crash, and the questions asked of the result hold.

#include "FuzzSupport.h"

#include "platform/volumes/MountTable.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const platform::MountTable table = platform::MountTable::fromMountInfo(input);
    (void)platform::MountTable::unescapeField(input);
    for (const platform::MountEntry &mount : table.mounts()) {
        (void)mount.device();
        fuzz::check(mount.isSameMount(mount), "a mount is the same as itself");
        if (mount.mountPoint.startsWith(QLatin1Char('/'))) {
            fuzz::check(table.mountFor(mount.mountPoint) != nullptr, "a mount point lies on a mount");
            (void)table.isMountPoint(mount.mountPoint);
            (void)table.isPathOnMountedVolume(mount.mountPoint + QStringLiteral("/a/b"));
        }
    }
    (void)table.userVolumes();
    (void)table.isPathOnMountedVolume(QStringLiteral("/media/u/disk/x"));
    fuzz::check(table.mountsNotIn(table).isEmpty(), "a table holds every mount of itself");
    return 0;
}
