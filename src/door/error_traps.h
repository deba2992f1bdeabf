#ifndef QUIPWALL_DOOR_ERROR_TRAPS_H_
#define QUIPWALL_DOOR_ERROR_TRAPS_H_

#include <functional>
#include <vector>

#include "platform/result.h"

namespace quipwall {

/// What a trap handler asks of the failed operation when it does not end
/// the program.
enum class TrapAction { kRetry };

/// Handles a run-time failure (its code, and the file and reason as far as
/// they are known): ends the program (EndProgram, which does not return) or
/// asks for a retry.
using TrapHandler = std::function<TrapAction(const RunTimeFailure& failure)>;

/// The stack of error traps, as ON ERROR armed them: the program-wide trap
/// at the bottom, local traps above it while they are armed.
class ErrorTraps {
 public:
  /// Arms `handler` above the traps armed so far.
  void Push(TrapHandler handler);
  /// Disarms the innermost trap.
  void Pop();
  /// Hands a failure to the innermost trap. With no trap armed the failure
  /// ends the program through ProgramEnd.
  TrapAction Raise(const RunTimeFailure& failure);
  bool empty() const { return handlers_.empty(); }

 private:
  std::vector<TrapHandler> handlers_;
};

/// Arms a trap for a scope.
class TrapGuard {
 public:
  TrapGuard(ErrorTraps& traps, TrapHandler handler) : traps_(traps) {
    traps_.Push(std::move(handler));
  }
  ~TrapGuard() { traps_.Pop(); }
  TrapGuard(const TrapGuard&) = delete;
  TrapGuard& operator=(const TrapGuard&) = delete;

 private:
  ErrorTraps& traps_;
};

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_ERROR_TRAPS_H_
