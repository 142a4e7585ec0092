#pragma once

#include <QString>

// Which folders are the system's rather than the user's, the way a Linux
// machine lays them out. A source is a folder of the user's data: what holds
// the running system, what only holds other volumes and what every file
// system keeps at its top are refused; /home, /srv and the folders on a
// user's own volumes are accepted.
enum class SystemFolderKind {
    None,          // the user's: accepted
    KernelTree,    // /proc, /sys, /dev and all below: the kernel's view, no files of anyone's
    RunningSystem, // /usr, /etc, /opt, /var, /tmp, /boot, /run, the program and lib folders
    VolumeHolder,  // /media, /mnt, /run/media and a user's folder of volumes in them
    FileSystemTop, // lost+found, or a Mac system item, at the top of any file system
};

// The kind of the folder at a clean absolute path, its parent folders' links
// resolved first (a link into / names the system's folder all the same).
// Reads the mount table to find the tops of file systems.
SystemFolderKind systemFolderKindOfPath(const QString &path);
