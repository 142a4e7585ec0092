#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <functional>

#include <sys/stat.h>
#include <time.h>

// The depth-first walk of one folder that the index is built from:
// - every item below the root is reported before the items inside it;
// - the names of each folder are taken in byte order, so the walk of an
//   unchanged tree is always the same (and so are the file numbers the index
//   hands out in walk order);
// - hidden items (a name that begins with ".") are neither reported nor
//   entered;
// - packages (QVIndexAdmission::hasPackageName) are reported but not entered;
// - symbolic links are reported as links and never followed;
// - a folder that cannot be opened or read, an item that cannot be examined
//   (or vanished since its folder was read), and a folder kMaxDepth folders
//   below the root are skipped and counted by kind in the result (the caller
//   says what was left out, once), and the walk goes on with the rest;
// - a folder on a pseudo file system (proc mounted in a chroot, sysfs...) is
//   reported but not entered, and counted: its files are no user data, and
//   some read without end.
// Folders are read with getdents64 and every folder and file is opened or
// examined relative to its folder's descriptor, so the depth of a path does
// not matter. A regular file (or an item whose type the folder listing does
// not give) is examined with one lstat-like call, whose values are reported;
// a folder, link or special file is reported with the type the listing gives
// (size and date 0): the index needs no more of them.
//
// One walker per walk; the walk runs on the caller's thread (walkAhead() lends
// it helpers).
class QVDirectoryWalker
{
public:
    struct Item
    {
        QByteArrayView name;           // the item's own name
        QByteArrayView relativePath;   // below the root, "/"-separated, without a leading "/"
        mode_t mode = 0;               // as lstat gives it
        quint64 size = 0;              // st_size
        struct timespec modified = {}; // st_mtim
        bool isPackage = false;        // a folder that is reported but not entered

        bool isDirectory() const { return S_ISDIR(mode); }
        bool isRegularFile() const { return S_ISREG(mode); }
        bool isSymbolicLink() const { return S_ISLNK(mode); }
    };

    enum class Action {
        Continue,        // go on; a folder is entered
        SkipDescendants, // go on, but do not enter this folder
        Stop,            // end the whole walk now
    };
    using Visitor = std::function<Action(const Item &)>;

    // Items of one kind that the walk left out: how many, and the first met.
    struct LeftOut
    {
        qint64 count = 0;
        QByteArray example; // the path of the first one, absolute

        void note(const QByteArray &path)
        {
            if (count++ == 0)
                example = path;
        }
        void add(const LeftOut &other)
        {
            if (count == 0)
                example = other.example;
            count += other.count;
        }
    };

    struct Result
    {
        bool rootOpened = false;   // false: nothing was walked
        int rootError = 0;         // errno of the root's opening, when it failed
        bool stopped = false;      // the visitor answered Stop
        qint64 skippedFolders = 0; // not opened, or not read to the end
        qint64 skippedItems = 0;   // not examinable, or vanished since their folder was read
        // The same by kind; a folder counts once, whatever it holds.
        LeftOut unreadableFolders; // folders that cannot be opened or read to their end
        LeftOut unreadableItems;   // items that cannot be examined (files: a folder's type is listed)
        LeftOut vanished;          // gone (or no longer a folder) once the walk reached them
        LeftOut tooDeep;           // folders kMaxDepth below the root, not entered
        LeftOut pseudoFileSystem;  // folders of proc, sysfs and the like (platform::isPseudoFileSystem), not entered
    };

    // Folders this deep below the root are reported but not entered. A path of
    // this many folders is at least PATH_MAX long, so every file that can be
    // named by its path is walked; the bound keeps a pathological tree (a
    // chain of a million folders) from costing memory in proportion to its
    // depth squared.
    static constexpr int kMaxDepth = 2048;

    // Walks the folder at rootPath (a link at the root itself is followed: the
    // source's folder is what the user picked).
    Result walk(const QByteArray &rootPath, const Visitor &visit);

    // The same walk with the folders read, and their items examined, ahead of
    // the visitor by threads threads: the visitor is still called on the
    // caller's thread, with the same items in the same order, and the same
    // counts. Only folders that entersFolder() lets in (it is asked for their
    // names, on those threads) are read ahead; the visitor must answer
    // SkipDescendants for the others, and may skip more (what was read of
    // them is dropped). Those threads open the folders, so the opening hook
    // runs on them, at most a few thousand folders ahead of the visitor (the
    // earliest in walk order first; the one the visitor waits for at once).
    using FolderFilter = std::function<bool(QByteArrayView name)>;
    Result walkAhead(const QByteArray &rootPath, const Visitor &visit, const FolderFilter &entersFolder, int threads);

    // Every descriptor of the walk is closed again when it ends. The walk
    // ahead holds about this many at most (more only for the folder the
    // visitor waits for); walk() holds one per level down to a few dozen
    // levels, and opens deeper folders from the root.
    static constexpr int kOpenFoldersAhead = 192;

    // Opening a folder to read it: openat() semantics, answering a descriptor or
    // -1 with errno set. Tests replace it to make folders unreadable for root as
    // for anybody; nullptr restores the system call. The walker reads it when a
    // walk starts.
    using OpenFolder = std::function<int(int parentFd, const char *name, const QByteArray &path)>;
    static void setOpenFolderForTesting(OpenFolder open);
};
