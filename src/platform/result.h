#ifndef QUIPWALL_PLATFORM_RESULT_H_
#define QUIPWALL_PLATFORM_RESULT_H_

#include <optional>
#include <utility>
#include <variant>

namespace quipwall {

/// Run-time error codes in the old BASIC numbering that DOS programs printed.
namespace run_time_error {
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIo = 57;
constexpr int kDiskFull = 61;
constexpr int kBadFileName = 64;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;
}  // namespace run_time_error

/// Maps an errno value to the run-time error code a DOS program would print.
int RunTimeErrorFromErrno(int errno_value);

/// A value, or the run-time error code that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose

  /// A failed result carrying `error_code` (one of run_time_error).
  static Result Failure(int error_code) {
    Result result;
    result.error_ = error_code;
    return result;
  }

  bool ok() const { return error_ == 0; }
  /// The run-time error code; 0 when ok().
  int error() const { return error_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  Result() = default;
  std::optional<T> value_;
  int error_ = 0;
};

/// The result of an operation that makes no value.
using Status = Result<std::monostate>;

/// A successful Status.
inline Status Ok() { return Status(std::monostate{}); }

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_RESULT_H_
