#include "library/SystemFolders.h"

#include "library/QVFilesUtilities.h"
#include "platform/PathComponents.h"
#include "platform/volumes/Volumes.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

// The kernel's trees: nothing in them is a file of the user's, and reading
// them (device nodes, /proc/kcore) can hang or never end.
const QStringList kKernelTrees = {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")};

// The folders of the running system, refused themselves; a folder below them
// (a scratch folder in /tmp, a share of /run/user/<uid>/gvfs) is judged on its own.
const QSet<QString> kRunningSystemFolders = {
    QStringLiteral("/run"), QStringLiteral("/boot"), QStringLiteral("/usr"), QStringLiteral("/opt"),
    QStringLiteral("/etc"), QStringLiteral("/var"), QStringLiteral("/tmp"), QStringLiteral("/bin"),
    QStringLiteral("/sbin"), QStringLiteral("/snap"), QStringLiteral("/root"),
    // Debian 12 merges /bin and /sbin into /usr: the same folders by their other names.
    QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin")};
// lib, lib32, lib64, libx32, libexec, at / and in /usr; not "library".
const QRegularExpression kLibraryFolder(QStringLiteral("^(/usr)?/lib(32|64|x32|exec)?$"));

// Where disks are mounted: the folders themselves, and the per-user folder
// that udisks makes in /media and /run/media, hold other volumes only.
const QStringList kVolumeHolders = {QStringLiteral("/media"), QStringLiteral("/mnt"), QStringLiteral("/run/media")};
const QStringList kUserVolumeHolders = {QStringLiteral("/media"), QStringLiteral("/run/media")};

const QString kLostAndFound = QStringLiteral("lost+found");
// The names of the classic system list that Linux gives a meaning of its own
// (its /home holds users' data), judged by the running system's folders instead.
// ("net", the automounter's folder of network hosts, stays refused at a top.)
const QSet<QString> kUnixNames = {QStringLiteral("home"), QStringLiteral("bin"),  QStringLiteral("dev"),
                                  QStringLiteral("etc"),  QStringLiteral("sbin"), QStringLiteral("tmp"),
                                  QStringLiteral("usr"),  QStringLiteral("var")};

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool isMacSystemItem(const QString &name)
{
    const QVFilesUtilities *fu = QVFilesUtilities::sharedControl();
    return !kUnixNames.contains(name)
           && (fu->invisibleSystemItems().contains(name) || fu->visibleSystemItems().contains(name));
}

} // namespace

SystemFolderKind systemFolderKindOfPath(const QString &path)
{
    const QString folder = platform::resolvedParentPath(path);
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return SystemFolderKind::None;
    for (const QString &tree : kKernelTrees) {
        if (platform::isPathInsideFolder(folder, tree))
            return SystemFolderKind::KernelTree;
    }
    if (kRunningSystemFolders.contains(folder) || kLibraryFolder.match(folder).hasMatch())
        return SystemFolderKind::RunningSystem;
    const QString parent = parentOf(folder);
    if (kVolumeHolders.contains(folder) || kUserVolumeHolders.contains(parent))
        return SystemFolderKind::VolumeHolder;
    const QString name = folder.mid(parent.size() == 1 ? 1 : parent.size() + 1);
    if ((name == kLostAndFound || isMacSystemItem(name))
        && (parent == QLatin1String("/") || platform::Volumes::shared()->isMountPoint(parent)))
        return SystemFolderKind::FileSystemTop;
    return SystemFolderKind::None;
}
