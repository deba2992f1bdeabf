#include "platform/result.h"

#include <cerrno>

namespace quipwall {

int RunTimeErrorFromErrno(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return run_time_error::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return run_time_error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    // A lock another holder keeps is what a DOS sharing violation reported.
    case ENOLCK:
    case EDEADLK:
      return run_time_error::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return run_time_error::kDiskFull;
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY:
    // Out of descriptors: the old numbering's "too many files" has no
    // code here, and this is the access error a DOS program got instead.
    case EMFILE:
    case ENFILE:
    // A FIFO, a device or a socket where a file belongs, refused like a
    // folder there.
    case ENXIO:
    case ENODEV:
      return run_time_error::kPathFileAccess;
    case ENAMETOOLONG:
    case EINVAL:
      return run_time_error::kBadFileName;
    case EBADF:
      return run_time_error::kBadFileNameOrNumber;
    case EIO:
    default:
      // Also for 0: a failure must never read as success.
      return run_time_error::kDeviceIo;
  }
}

}  // namespace quipwall
