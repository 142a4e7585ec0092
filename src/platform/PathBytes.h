#pragma once

#include "platform/PathBytes.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

// A file name on Linux is bytes, and not every name is valid UTF-8 (old
// archives, Latin-1 disks). The program holds a path as a QString whose
// valid UTF-8 decodes as usual and whose every other byte B (0x80 to 0xFF)
// becomes the lone surrogate U+DC00 + B, which no valid name decodes to. The
// index stores the bytes themselves, so a valid name is stored as it always
// was. pathFromBytes and bytesOfPath give back the exact bytes both ways;
// every call that hands a path to the file system goes through bytesOfPath,
// never QFile::encodeName, which would replace the escapes. docs/file-names.md
// has the form.
QString pathFromBytes(QByteArrayView bytes);
QByteArray bytesOfPath(QStringView path);

// Whether path holds a byte that is not UTF-8 (an escape).
bool hasEscapedBytes(QStringView path);

// The path as a person reads it: each byte that is not UTF-8 as "\xE9".
QString displayedPath(QStringView path);

// The path as a shell takes it back: the path itself when it is valid
// UTF-8, else quoted as $'...' with "\xE9" for each such byte.
QString shellFormOfPath(QStringView path);

} // namespace platform
