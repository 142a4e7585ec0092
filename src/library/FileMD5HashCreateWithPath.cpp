#include "library/FileMD5HashCreateWithPath.h"

#include "platform/files/OpenBelow.h"
#include "platform/PathBytes.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fetched once; the provider's algorithm object may be shared by all threads.
// Kept for the life of the process (freeing it at exit races OpenSSL's own cleanup).
const EVP_MD *md5Algorithm()
{
    static const EVP_MD *md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}

} // namespace

void prepareContentHashing()
{
    OPENSSL_init_crypto(0, nullptr);
    md5Algorithm();
}

namespace {

struct FdCloser
{
    int fd;
    ~FdCloser() { ::close(fd); }
};

struct DigestFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

QString FileMD5HashCreateWithPath(const QUrl &url, quint32 chunkSize, const std::atomic<bool> *stop)
{
    if (!url.isLocalFile())
        return QString();
    return FileMD5HashCreateWithPath(url.toLocalFile(), chunkSize, stop);
}

namespace {

// How much of a bounded hash is read between two looks at the file's size
// and date: a system call per 64 MiB costs nothing beside reading them.
constexpr quint64 kBytesBetweenLooks = quint64(64) << 20;

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool matches(const struct stat &st, const ContentHashBound &bound)
{
    return quint64(st.st_size) == bound.size && sameTime(st.st_mtim, bound.modified);
}

// The digest of an open file; closes it. error (when given) gets the errno of
// a failure. With a bound, at most its size is read, and a file that is no
// longer the one examined fails with kContentHashFileChanged.
QString hashOpenFile(int fd, quint32 chunkSize, const std::atomic<bool> *stop, int *error,
                     const ContentHashBound *bound = nullptr)
{
    const FdCloser closer{fd};
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return QString();
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(ENOENT); // not the regular file that was asked for
    if (bound && !matches(st, *bound))
        return fail(kContentHashFileChanged);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // advice only; a failure changes nothing

    const EVP_MD *md = md5Algorithm();
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx(EVP_MD_CTX_new());
    if (!md || !ctx || !EVP_DigestInit_ex2(ctx.get(), md, nullptr))
        return fail(ENOMEM);

    const size_t size = ((chunkSize == 0 ? 4096u : size_t(chunkSize)) + 15u) & ~size_t(15);
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    // Without a bound, to the end; with one, the size examined and not a byte
    // more (a file read to its end while it grows would never end).
    quint64 left = bound ? bound->size : quint64(-1);
    quint64 sinceLook = 0;
    while (left > 0) {
        if (stop && stop->load(std::memory_order_relaxed))
            return fail(0);
        // A file written meanwhile ends its hash now rather than after
        // gigabytes read for nothing.
        if (bound && sinceLook >= kBytesBetweenLooks) {
            sinceLook = 0;
            if (::fstat(fd, &st) != 0 || !matches(st, *bound))
                return fail(kContentHashFileChanged);
        }
        const ssize_t n = ::read(fd, buffer.get(), size_t(qMin<quint64>(size, left)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        if (!EVP_DigestUpdate(ctx.get(), buffer.get(), size_t(n)))
            return fail(ENOMEM);
        if (bound) {
            left -= quint64(n);
            sinceLook += quint64(n);
        }
    }
    if (bound) {
        // Shorter than examined, or written to meanwhile: these bytes are not that file's.
        if (left > 0 || ::fstat(fd, &st) != 0 || !matches(st, *bound))
            return fail(kContentHashFileChanged);
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!EVP_DigestFinal_ex(ctx.get(), digest, &digestLength) || digestLength != 16)
        return fail(ENOMEM);
    static const char hexDigits[] = "0123456789abcdef";
    QString text(32, Qt::Uninitialized);
    for (unsigned int i = 0; i < 16; ++i) {
        text[2 * i] = QLatin1Char(hexDigits[digest[i] >> 4]);
        text[2 * i + 1] = QLatin1Char(hexDigits[digest[i] & 0x0f]);
    }
    if (error)
        *error = 0;
    return text;
}

// Non-blocking, so a FIFO with no writer cannot hold the open; O_NOCTTY so
// a terminal never becomes ours. Only a regular file is read at all.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

} // namespace

namespace {

QString hashPath(const QString &path, quint32 chunkSize, const std::atomic<bool> *stop, int *error,
                 const ContentHashBound *bound)
{
    if (path.isEmpty()) {
        if (error)
            *error = ENOENT;
        return QString();
    }
    const int fd = platform::openAnyLength(platform::bytesOfPath(path).constData(), kOpenFlags);
    if (fd < 0) {
        if (error)
            *error = errno;
        return QString();
    }
    return hashOpenFile(fd, chunkSize, stop, error, bound);
}

} // namespace

QString FileMD5HashCreateWithPath(const QString &path, quint32 chunkSize, const std::atomic<bool> *stop)
{
    return hashPath(path, chunkSize, stop, nullptr, nullptr);
}

QString FileMD5HashCreateWithPath(const QString &path, quint32 chunkSize, const std::atomic<bool> *stop, int *error,
                                  const ContentHashBound &bound)
{
    return hashPath(path, chunkSize, stop, error, &bound);
}

namespace {

QString hashBelow(int folderDescriptor, QByteArrayView relativePath, quint32 chunkSize, const std::atomic<bool> *stop,
                  int *error, const ContentHashBound *bound)
{
    const int fd = platform::openBelow(folderDescriptor,
                                       std::string_view(relativePath.data(), size_t(relativePath.size())), kOpenFlags);
    if (fd < 0) {
        if (error)
            *error = errno;
        return QString();
    }
    return hashOpenFile(fd, chunkSize, stop, error, bound);
}

} // namespace

QString FileMD5HashCreateWithPath(int folderDescriptor, QByteArrayView relativePath, quint32 chunkSize,
                                  const std::atomic<bool> *stop, int *error)
{
    return hashBelow(folderDescriptor, relativePath, chunkSize, stop, error, nullptr);
}

QString FileMD5HashCreateWithPath(int folderDescriptor, QByteArrayView relativePath, quint32 chunkSize,
                                  const std::atomic<bool> *stop, int *error, const ContentHashBound &bound)
{
    return hashBelow(folderDescriptor, relativePath, chunkSize, stop, error, &bound);
}
