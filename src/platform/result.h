#ifndef QUIPWALL_PLATFORM_RESULT_H_
#define QUIPWALL_PLATFORM_RESULT_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quipwall {

/// Run-time error codes in the old BASIC numbering that DOS programs printed.
namespace run_time_error {
constexpr int kOverflow = 6;
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIo = 57;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;
}  // namespace run_time_error

/// Maps an errno value to the run-time error code a DOS program would print.
int RunTimeErrorFromErrno(int errno_value);

/// The run-time error code's meaning in a few words ("permission denied").
std::string_view RunTimeErrorName(int error_code);

/// The run-time error code and what it means, "53 (file not found)".
std::string RunTimeErrorText(int error_code);

/// A run-time failure: its code, and for the sysop what could not be done
/// to which host file and why, as far as the layer that failed knew it.
struct RunTimeFailure {
  int code = 0;
  /// What could not be done, to go before the path: "open", "append to".
  std::string operation;
  /// The host file or folder it was about.
  std::string host_path;
  /// Why, in the system's words ("Permission denied") or the file layer's.
  std::string reason;

  bool operator==(const RunTimeFailure&) const = default;
};

/// The failure as one line for the sysop:
/// "error 70 (permission denied): cannot open /srv/bbs/door/SFQUIPWL.DAT:
/// Permission denied", each part left out when unknown.
std::string DescribeFailure(const RunTimeFailure& failure);

/// A value, or the run-time failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose

  /// A failed result carrying `error_code` (one of run_time_error).
  static Result Failure(int error_code) {
    RunTimeFailure failure;
    failure.code = error_code;
    return Failure(std::move(failure));
  }
  /// A failed result carrying `failure`.
  static Result Failure(RunTimeFailure failure) { return Result(FailureTag{}, std::move(failure)); }

  bool ok() const { return !failure_.has_value(); }
  /// The run-time error code; 0 when ok().
  int error() const { return failure_ ? failure_->code : 0; }
  /// The failure with what it was about; all empty when ok().
  RunTimeFailure failure() const { return failure_.value_or(RunTimeFailure{}); }

  /// This result, a failure's operation and host path filled in with these
  /// where the layer that failed left them empty.
  Result About(std::string_view operation, std::string_view host_path) && {
    if (failure_) {
      if (failure_->operation.empty()) failure_->operation = std::string(operation);
      if (failure_->host_path.empty()) failure_->host_path = std::string(host_path);
    }
    return std::move(*this);
  }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  struct FailureTag {};
  Result(FailureTag /*tag*/, RunTimeFailure failure) : failure_(std::move(failure)) {}
  std::optional<T> value_;
  /// Empty on success, which so costs no allocation.
  std::optional<RunTimeFailure> failure_;
};

/// The result of an operation that makes no value.
using Status = Result<std::monostate>;

/// A successful Status.
inline Status Ok() { return Status(std::monostate{}); }

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_RESULT_H_
