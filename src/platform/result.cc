#include "platform/result.h"

#include <cerrno>
#include <string>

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

std::string_view RunTimeErrorName(int error_code) {
  switch (error_code) {
    case run_time_error::kOverflow:
      return "overflow";
    case run_time_error::kBadFileNameOrNumber:
      return "bad file name or number";
    case run_time_error::kFileNotFound:
      return "file not found";
    case run_time_error::kDeviceIo:
      return "device I/O error";
    case run_time_error::kDiskFull:
      return "disk full";
    case run_time_error::kInputPastEnd:
      return "input past end of file";
    case run_time_error::kBadFileName:
      return "bad file name";
    case run_time_error::kPermissionDenied:
      return "permission denied";
    case run_time_error::kPathFileAccess:
      return "path/file access error";
    case run_time_error::kPathNotFound:
      return "path not found";
    default:
      return "run-time error";
  }
}

std::string RunTimeErrorText(int error_code) {
  return std::to_string(error_code) + " (" + std::string(RunTimeErrorName(error_code)) + ")";
}

std::string DescribeFailure(const RunTimeFailure& failure) {
  std::string text = "error " + RunTimeErrorText(failure.code);
  if (!failure.operation.empty() || !failure.host_path.empty()) {
    text += ": cannot ";
    text += failure.operation.empty() ? "use" : failure.operation;
    if (!failure.host_path.empty()) text += " " + failure.host_path;
  }
  if (!failure.reason.empty()) text += ": " + failure.reason;
  return text;
}

}  // namespace quipwall
