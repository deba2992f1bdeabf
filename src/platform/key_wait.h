#ifndef QUIPWALL_PLATFORM_KEY_WAIT_H_
#define QUIPWALL_PLATFORM_KEY_WAIT_H_

namespace quipwall {

/// The pause between two passes of a key wait that found no key. The real
/// one (PollKeyWait) blocks in poll() on the keyboard and the caller's line
/// until input arrives, the line hangs up, a signal comes or the next
/// second of the clock begins; the fake advances its clock instead.
class KeyWait {
 public:
  virtual ~KeyWait() = default;
  virtual void WaitForInput() = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_KEY_WAIT_H_
