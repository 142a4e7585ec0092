/*
 * Translates errno values into the removal's result codes and back, and groups the codes that
 * differ only by read or write. Several errno values share one code, so the way back gives one
 * representative: EPERM becomes kFileWriteNoPermission, which returns as EACCES.
 */
#include "removal/QVRemoveErrorCodes.h"

#include <cerrno>

namespace QVRemoveErrorCodes {

qint64 codeForErrno(int errnum, bool reading)
{
    switch (errnum) {
    case 0:
        return kNoError;
    case ENOENT:
        return reading ? kFileReadNoSuchFile : kFileNoSuchFile;
    case EACCES:
        return reading ? kFileReadNoPermission : kFileWriteNoPermission;
    // Unlike EACCES, this ignores reading; isNoPermission accepts both codes, so callers need not
    // care.
    case EPERM:
        return kFileWriteNoPermission;
    case ENAMETOOLONG:
    case EILSEQ:
    // FileOps has already stepped around a missing no-replace flag, so an
    // EINVAL that is left is the name (vfat's forbidden characters).
    case EINVAL:
        return reading ? kFileReadInvalidFileName : kFileWriteInvalidFileName;
    case EEXIST:
    case ENOTEMPTY:
        return kFileWriteFileExists;
    case EBUSY:
    case ETXTBSY:
        return kFileBusy;
    case EROFS:
        return kFileWriteVolumeReadOnly;
    case ENOSPC:
    case EDQUOT:
        return kFileWriteOutOfSpace;
    default:
        // EXDEV, 18, becomes 100018, which is kCrossDevice.
        return kPOSIXCodeBase + errnum;
    }
}

int errnoOfCode(qint64 code)
{
    switch (code) {
    case kFileNoSuchFile:
    case kFileReadNoSuchFile:
        return ENOENT;
    case kFileReadNoPermission:
    case kFileWriteNoPermission:
        return EACCES;
    case kFileReadInvalidFileName:
    case kFileWriteInvalidFileName:
        // Stands for EILSEQ and EINVAL too, which were merged into the same code.
        return ENAMETOOLONG;
    case kFileWriteFileExists:
        return EEXIST;
    case kFileBusy:
        return EBUSY;
    case kFileWriteVolumeReadOnly:
        return EROFS;
    case kFileWriteOutOfSpace:
        return ENOSPC;
    default:
        // 100018 gives 18 again; kNoError, kTrashFolderNotFound and kRecordNotMade lie below the
        // base and give 0.
        return code > kPOSIXCodeBase ? int(code - kPOSIXCodeBase) : 0;
    }
}

bool isNoPermission(qint64 code)
{
    return code == kFileReadNoPermission || code == kFileWriteNoPermission;
}

bool isBadFileName(qint64 code)
{
    return code == kFileReadInvalidFileName || code == kFileWriteInvalidFileName;
}

bool isNotFound(qint64 code)
{
    return code == kFileNoSuchFile || code == kFileReadNoSuchFile;
}

} // namespace QVRemoveErrorCodes
