#pragma once

#include <QFile>
#include <QString>

#include <memory>

namespace platform {

// The few questions Qt's file classes answer about a user's file, asked on
// the file's own bytes (bytesOfPath): Qt encodes a path with toUtf8, which
// turns a name that is not UTF-8 into another one.

// Whether path is a regular file, a link followed (as QFileInfo::isFile).
bool isRegularFileAtPath(const QString &path);
// Whether path is a folder, a link followed.
bool isFolderAtPath(const QString &path);
// The size of a regular file, a link followed; -1 when there is none.
qint64 regularFileSizeAtPath(const QString &path);
// The target of the symbolic link at path as an absolute, clean path (a
// relative target is taken from the link's folder); empty when path is no link.
QString symLinkTargetAtPath(const QString &path);
// The file opened for reading only (O_NONBLOCK, so a FIFO never waits), for a
// reader that takes a QIODevice; null when it cannot be opened.
std::unique_ptr<QFile> openedForReading(const QString &path);

} // namespace platform
