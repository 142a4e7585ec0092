// Info files in the Trash can be written by any program. The input is split
// into an entry name (first byte: its length) and the info file's text; the
// listing of a home trash and of a volume trash must not crash, and every
// original path it answers is absolute.

#include "FuzzSupport.h"

#include "platform/PathBytes.h"
#include "platform/files/Trash.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives both listings a private tree under the scratch folder, so the fuzzer leaves the user's
// real trash alone. The backend lambdas replace the system lookups: no path has a volume root and
// no volume is read-only.
struct Fixture
{
    platform::TrashLocation home;
    platform::TrashLocation volume;
    platform::Trash trash{[] {
        platform::Trash::Backend backend;
        backend.homeTrashFolder = [] { return fuzz::scratchFolder() + QStringLiteral("/home/Trash"); };
        backend.topDirForPath = [](const QString &) { return QString(); };
        backend.isReadOnlyVolume = [](const QString &) { return false; };
        return backend;
    }()};

    Fixture()
    {
        const QString root = fuzz::scratchFolder();
        home = {root + QStringLiteral("/home/Trash"), QString()};
        volume = {root + QStringLiteral("/volume/.Trash-1000"), root + QStringLiteral("/volume")};
        // mkdir makes one level per call, so parents stand before their children in this list. The
        // result is ignored because the folders may remain from an earlier run.
        for (const QString &folder : {root + QStringLiteral("/home"), home.root, home.filesFolder(), home.infoFolder(),
                                      volume.topDir, volume.root, volume.filesFolder(), volume.infoFolder()})
            ::mkdir(platform::bytesOfPath(folder).constData(), 0700);
    }
};

// Built on first use and shared by later inputs, so the folders are made once per process.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

bool writeFile(const QByteArray &path, const QByteArray &contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // A short write counts as a failure too, so a truncated info file is not listed as if it were
    // the input.
    const bool ok = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    ::close(fd);
    return ok;
}

// The entry and its info file must share one name to be paired. Both are removed afterwards, so
// the next input starts from empty folders.
void listWith(const platform::TrashLocation &location, const QByteArray &name, const QByteArray &info)
{
    const QByteArray files = platform::bytesOfPath(location.filesFolder()) + '/' + name;
    const QByteArray infoFile = platform::bytesOfPath(location.infoFolder()) + '/' + name + ".trashinfo";
    fuzz::check(writeFile(files, "x") && writeFile(infoFile, info), "the entry is written");
    for (const platform::TrashEntry &entry : fixture().trash.entries(location)) {
        // An empty original path is accepted; a relative one is not.
        fuzz::check(entry.originalPath.isEmpty() || entry.originalPath.startsWith(QLatin1Char('/')),
                    "an original path is absolute");
        (void)fixture().trash.isInTrash(entry.trashedPath);
    }
    ::unlink(files.constData());
    ::unlink(infoFile.constData());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    (void)fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The length is 0 to 63, capped by the bytes left: a first byte of 70 asks for 6, but an input
    // of 4 bytes gives 3.
    const size_t nameLength = std::min<size_t>(data[0] % 64, size - 1);
    QByteArray name = fuzz::bytes(data + 1, nameLength);
    // Such names cannot be one directory entry, and a NUL would cut the C path short. A fixed name
    // keeps the info text in play.
    if (name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." || name == "..")
        name = "entry";
    const QByteArray info = fuzz::bytes(data + 1 + nameLength, size - 1 - nameLength);
    listWith(fixture().home, name, info);
    listWith(fixture().volume, name, info);
    return 0;
}
