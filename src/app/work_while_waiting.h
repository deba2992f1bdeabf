#ifndef QUIPWALL_APP_WORK_WHILE_WAITING_H_
#define QUIPWALL_APP_WORK_WHILE_WAITING_H_

#include <chrono>
#include <functional>

#include "platform/key_wait.h"

namespace quipwall {

/// The door's key wait, with work that must not hold up the caller (the
/// exports' rewrite after a change) started when the door next waits for a
/// key: by then the caller has every byte of the screen, and starting a
/// process costs the screen nothing.
class WorkWhileWaiting : public KeyWait {
 public:
  explicit WorkWhileWaiting(KeyWait& inner) : inner_(inner) {}

  /// `start` runs at the next wait; asked again before then, only the
  /// latest runs, once.
  void StartAtNextWait(std::function<void()> start) { due_ = std::move(start); }

  /// Runs what is due now: for the end of a run that never waited again.
  void StartWhatIsDue();

  void WaitForInput(std::chrono::milliseconds longest) override;

 private:
  KeyWait& inner_;
  std::function<void()> due_;
};

}  // namespace quipwall

#endif  // QUIPWALL_APP_WORK_WHILE_WAITING_H_
