#pragma once

#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// A walk of a folder tree as a source's index sees it: hidden items (a name
// beginning with "."), the contents of package folders and folders on another
// file system are left out. Paths are byte strings as the file system gives
// them. Folders are walked from an explicit stack, so depth costs no stack.
class DirectoryTreeWalk
{
public:
    class Visitor
    {
    public:
        virtual ~Visitor() = default;
        // Before the folder's entries are read, so that a watch added here
        // misses nothing that the reading does not see; false leaves it out.
        virtual bool enterFolder(const std::string &path) = 0;
        // The same once the folder is open (fd, valid for the call): a
        // visitor may use the descriptor rather than the path. A folder that
        // cannot be opened is handed to enterFolder(), then folderUnreadable().
        virtual bool enterOpenFolder(const std::string &path, int fd)
        {
            (void)fd;
            return enterFolder(path);
        }
        // A folder that could not be opened or read to the end.
        virtual void folderUnreadable(const std::string &path) { (void)path; }
        // A sub-folder the walk will enter (told once it is found).
        virtual void folder(const std::string &path) { (void)path; }
        // Any other item: file, link, special file. st is the item's lstat
        // when wantsItemStat() (null if it vanished); type is a DT_ value.
        virtual void item(const std::string &folder, std::string_view name, unsigned char type, const struct stat *st) = 0;
        virtual bool wantsItemStat() const { return false; }
        // Asked before each folder: true ends the walk early.
        virtual bool shouldStop() const { return false; }
    };

    // False when the root itself cannot be read. A root that is a symbolic
    // link to a folder is followed only when followRootLink (a source given
    // through a link); links below the root never are.
    static bool walk(const std::string &root, dev_t device, Visitor &visitor, bool followRootLink = false);

    // Whether a name is left out of the walk wherever it is found.
    static bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }
    static bool isPackageName(std::string_view name);
    // folder + "/" + name (no doubled "/" below the root "/").
    static std::string childPath(const std::string &folder, std::string_view name);
};

} // namespace platform
