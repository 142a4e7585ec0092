/*
 * Sorts paths into those the desktop may open, those only shown in their folder and those not
 * there, then acts on the result. verdictForPath() runs from cheap tests to costly ones, file
 * mode, then names, then first bytes, and the first test that settles the matter ends it.
 * openFiles() collects the verdicts on guardQueue(), in the order of the paths, and hands the list
 * to the main thread, where the workspace calls and error messages happen.
 */
#include "library/QVOpenGuard.h"

#include "library/QVErrorDelegate.h"
#include "platform/PathBytes.h"
#include "platform/threads/MainThread.h"
#include "platform/threads/OperationQueue.h"
#include "platform/workspace/Workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMimeDatabase>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Enough for the magic of the types below.
constexpr qint64 kHeadSize = 4096;

// Names the desktop runs rather than shows: a desktop entry, Windows
// programs (a compatibility layer may be their default application), Java
// archives, AppImages.
const char *const kProgramSuffixes[] = {"desktop", "exe", "com", "bat", "cmd", "msi", "pif", "scr", "jar", "appimage"};

// The types the desktop's opener would start; their subtypes too.
const char *const kProgramMimeTypes[] = {"application/x-executable",      "application/x-pie-executable",
                                         "application/x-sharedlib",       "application/x-desktop",
                                         "application/x-shellscript",     "application/x-ms-dos-executable",
                                         "application/x-msdownload",      "application/x-msi",
                                         "application/x-java-archive",    "application/vnd.appimage",
                                         "application/x-iso9660-appimage"};

bool hasProgramSuffix(const QString &name)
{
    // The part after the last dot alone counts: "a.txt.EXE" gives "EXE" and matches, "a.exe.txt"
    // gives "txt" and does not. A name without a dot gives an empty suffix, which matches nothing.
    const QString suffix = QFileInfo(name).suffix();
    for (const char *program : kProgramSuffixes)
        if (suffix.compare(QLatin1String(program), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A desktop entry may start with comments and blank lines.
bool startsWithDesktopEntry(const QByteArray &head)
{
    // The first line that is neither blank nor a comment decides. For "# a\n\n[Desktop Entry]" the
    // offset goes 0, 4, 5 and the header is found there; a last line without a newline ends at the
    // head's size, which also ends the loop.
    qsizetype at = 0;
    while (at < head.size()) {
        qsizetype end = head.indexOf('\n', at);
        if (end < 0)
            end = head.size();
        const QByteArray line = head.mid(at, end - at).trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            return line.startsWith("[Desktop Entry]");
        at = end + 1;
    }
    return false;
}

bool headRunsProgram(const QByteArray &head)
{
    // The literal is in two parts because a hex escape takes in all hex digits after it, and the E
    // of "ELF" is one.
    return head.startsWith("\x7f"
                           "ELF")
           || head.startsWith("#!") || head.startsWith("MZ") || startsWithDesktopEntry(head);
}

bool mimeTypeRunsProgram(const QString &name, const QByteArray &head)
{
    static const QMimeDatabase database; // thread-safe
    const QMimeType type = database.mimeTypeForFileNameAndData(name, head);
    // inherits() is true for the type itself as well as for its descendants.
    for (const char *program : kProgramMimeTypes)
        if (type.inherits(QLatin1String(program)))
            return true;
    return false;
}

// Reads the first bytes without blocking on what is no plain file.
bool readHead(const QByteArray &encoded, QByteArray *head)
{
    // O_NONBLOCK matters although the caller has tested for a regular file: the path may name a
    // FIFO by now, and a plain open would wait for its writer.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    head->resize(kHeadSize);
    qint64 filled = 0;
    bool ok = true;
    // One read may return less than asked, so this goes on until the head is full, the file ends
    // or an error other than an interruption occurs. An empty file succeeds with an empty head.
    while (filled < kHeadSize) {
        const ssize_t got = ::read(fd, head->data() + filled, size_t(kHeadSize - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        filled += got;
    }
    ::close(fd);
    // Drops the unfilled tail, so that the tests see file content only.
    head->resize(filled);
    return ok;
}

platform::OperationQueue &guardQueue()
{
    // Created at first use and never deleted, so no destructor runs for it at exit.
    static platform::OperationQueue &queue = *new platform::OperationQueue(QStringLiteral("open guard"), 1);
    return queue;
}

void tellCannotOpen(const QString &path)
{
    QVErrorDelegate::sharedControl()->showError(QStringLiteral("cant_open_url"), QString(), {path});
}

} // namespace

QVOpenGuard::Verdict QVOpenGuard::verdictForPath(const QString &path)
{
    if (path.isEmpty())
        return Verdict::Missing;
    const QByteArray encoded = platform::bytesOfPath(path);
    struct stat st = {};
    if (::stat(encoded.constData(), &st) != 0) {
        struct stat link = {};
        // A dangling link is there, but opens nothing.
        return ::lstat(encoded.constData(), &link) == 0 ? Verdict::Reveal : Verdict::Missing;
    }
    // Must precede the execute-bit test: folders normally carry those bits as search permission,
    // and would all be revealed.
    if (S_ISDIR(st.st_mode))
        return Verdict::Open;
    if (!S_ISREG(st.st_mode))
        return Verdict::Reveal;
    // Any execute bit, not only the caller's: another user's opener may run it.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))
        return Verdict::Reveal;
    // The link's name and its target's both count: the opener may go by either.
    QString target = path;
    // realpath() allocates the result with malloc, hence free(). When it fails, target stays equal
    // to path.
    if (char *real = ::realpath(encoded.constData(), nullptr)) {
        target = platform::pathFromBytes(real);
        std::free(real);
    }
    if (hasProgramSuffix(path) || hasProgramSuffix(target))
        return Verdict::Reveal;
    QByteArray head;
    if (!readHead(encoded, &head))
        return Verdict::Reveal;
    if (headRunsProgram(head) || mimeTypeRunsProgram(QFileInfo(path).fileName(), head)
        || mimeTypeRunsProgram(QFileInfo(target).fileName(), head))
        return Verdict::Reveal;
    return Verdict::Open;
}

void QVOpenGuard::openFiles(const QStringList &paths, std::function<void()> done)
{
    // Taken here, on the caller's thread, and held by both lambdas, so it outlives the wait in the
    // queue.
    const std::shared_ptr<platform::Workspace> workspace = platform::sharedWorkspace();
    guardQueue().addOperation([paths, workspace, done = std::move(done)] {
        auto verdicts = std::make_shared<QList<Verdict>>();
        for (const QString &path : paths)
            verdicts->append(verdictForPath(path));
        platform::runOnMain([paths, verdicts, workspace, done] {
            QList<QUrl> reveal;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                const Verdict verdict = verdicts->at(i);
                if (verdict == Verdict::Reveal)
                    reveal.append(QUrl::fromLocalFile(paths[i]));
                else if (verdict == Verdict::Missing || !workspace->openURL(QUrl::fromLocalFile(paths[i])))
                    tellCannotOpen(paths[i]);
            }
            // One call shows all revealed files together; if it is refused, each of them is
            // reported singly.
            if (!reveal.isEmpty() && !workspace->activateFileViewerSelectingURLs(reveal))
                for (const QUrl &url : reveal)
                    tellCannotOpen(url.toLocalFile());
            // Reached after failures too, and for an empty list of paths.
            if (done)
                done();
        });
    });
}
