#pragma once

#include <QString>
#include <QtGlobal>

// The result codes of the removal: the codes the removal's dispatch is written
// in, mapped once from errno. Codes the dispatch does not name keep their
// errno above kPOSIXCodeBase, so that an alert can give the system's text and
// no errno reads as one of the named codes (EPERM is 1, ENOENT 2, EINTR 4).
namespace QVRemoveErrorCodes {

inline constexpr qint64 kNoError = 0;
inline constexpr qint64 kEndRunSilently = 1;
inline constexpr qint64 kMissingDestination = 2;
inline constexpr qint64 kFileNoSuchFile = 4;
inline constexpr qint64 kFileReadNoPermission = 257;
inline constexpr qint64 kFileReadInvalidFileName = 258;
inline constexpr qint64 kFileReadNoSuchFile = 260;
inline constexpr qint64 kFileWriteNoPermission = 513;
inline constexpr qint64 kFileWriteInvalidFileName = 514;
inline constexpr qint64 kFileWriteFileExists = 516;
inline constexpr qint64 kFileWriteOutOfSpace = 640;
inline constexpr qint64 kFileWriteVolumeReadOnly = 642;
inline constexpr qint64 kFileBusy = -47;
inline constexpr qint64 kTrashFolderNotFound = -43;
inline constexpr qint64 kRecordNotMade = -108;
inline constexpr qint64 kPOSIXCodeBase = 100000;
inline constexpr qint64 kCrossDevice = kPOSIXCodeBase + 18; // EXDEV

// The code for an errno value; reading: the failure was of a read (a look-up),
// which has codes of its own for a missing item and a refused read.
qint64 codeForErrno(int errnum, bool reading = false);
// The errno value a code stands for, or 0 for a code made elsewhere.
int errnoOfCode(qint64 code);
bool isNoPermission(qint64 code);
bool isBadFileName(qint64 code);
bool isNotFound(qint64 code);

} // namespace QVRemoveErrorCodes
