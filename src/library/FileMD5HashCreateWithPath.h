#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cerrno>

#include <time.h>

// The content hash of a file: the MD5 digest (RFC 1321) of its whole content
// as 32 lower-case hexadecimal characters. Files are duplicates by content when
// their hashes are equal.
//
// Answers the empty text ("nothing") when the file cannot be opened, is not a
// regular file (a FIFO, a device, a folder, a link to one of these: refused at
// once, never read), or fails while being read. A successful hash is never
// empty. The file is streamed in chunks of chunkSize bytes (0 means 4096, the
// size is rounded up to a multiple of 16); no state is kept between calls, so
// it may run on several threads at once.
//
// stop (optional) is read between chunks: once it is set, the read ends and
// the answer is the empty text, so a stop request does not wait for the rest
// of a large file.
QString FileMD5HashCreateWithPath(const QUrl &url, quint32 chunkSize, const std::atomic<bool> *stop = nullptr);

// The chunk size the indexer passes. Chosen by bench/content_hash: 4 KiB reads
// spend about a tenth of the time in system calls; from 64 KiB on, the speed
// is MD5's own (and that of md5sum).
inline constexpr quint32 kFileMD5HashChunkSize = 65536;

// The same for a plain file-system path.
QString FileMD5HashCreateWithPath(const QString &path, quint32 chunkSize, const std::atomic<bool> *stop = nullptr);

// The same for the file at relativePath below the open folder
// folderDescriptor: a path of any length, no symbolic link followed on the
// way. error (optional) receives the errno of a failure (ENOENT also when the
// item is no longer a regular file; 0 on success or when stopped).
QString FileMD5HashCreateWithPath(int folderDescriptor, QByteArrayView relativePath, quint32 chunkSize,
                                  const std::atomic<bool> *stop = nullptr, int *error = nullptr);

// The file as its caller examined it (lstat), to hash that file and no other
// bytes: at most size bytes are read, and when the file's size or date is no
// longer these (before the read, or once it ended) the answer is nothing with
// the error kContentHashFileChanged. A file that is being written (a download,
// a log, a disk image) so ends instead of being read for as long as it grows.
struct ContentHashBound
{
    quint64 size = 0;
    struct timespec modified = {};
};

// The error of a file that changed while it was hashed (no read fails so:
// the file is read blocking).
inline constexpr int kContentHashFileChanged = EAGAIN;

QString FileMD5HashCreateWithPath(int folderDescriptor, QByteArrayView relativePath, quint32 chunkSize,
                                  const std::atomic<bool> *stop, int *error, const ContentHashBound &bound);
// An absolute path of any length, links on the way followed.
QString FileMD5HashCreateWithPath(const QString &path, quint32 chunkSize, const std::atomic<bool> *stop, int *error,
                                  const ContentHashBound &bound);

// Initialises the digest library now. Long-lived worker queues call it before
// they are made, so the library's exit handler, registered first, runs after
// those queues' threads are gone (else their per-thread state outlives it).
void prepareContentHashing();
