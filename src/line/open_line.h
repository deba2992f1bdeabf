#ifndef QUIPWALL_LINE_OPEN_LINE_H_
#define QUIPWALL_LINE_OPEN_LINE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "line/line_health.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace quipwall {

/// One open caller's line: its descriptors and what the door changed on
/// them, put back as found when it goes (the destructor). A device the
/// line opened itself is closed then; descriptors the host handed over
/// stay open, with their status flags and a TCP socket's TCP_NODELAY as
/// the host had them. On a tty the termios and the RTS line go back as
/// found and DTR stays up, so the host board keeps the call.
class OpenLine {
 public:
  /// Opens the device at `path` without making it the controlling
  /// terminal. A failure names the path and the system's reason.
  static Result<std::unique_ptr<OpenLine>> OpenDevice(const std::string& path);
  /// Takes descriptors the host handed over (the same one twice for a
  /// socket) and makes them non-blocking for the visit; a TCP socket sends
  /// without delay. A failure gives the system's reason; the caller names the line.
  static Result<std::unique_ptr<OpenLine>> Adopt(int read_fd, int write_fd);

  ~OpenLine();
  OpenLine(const OpenLine&) = delete;
  OpenLine& operator=(const OpenLine&) = delete;

  /// On a tty: raw mode with the host's speed and framing kept unless
  /// `baud` is not 0, `flow` (1 XON/XOFF, 2 RTS/CTS) as asked, HUPCL off,
  /// DTR and RTS up. Any other line is left as it is.
  void Configure(int data_bits, int parity, std::int32_t baud, int flow);

  int read_fd() const { return read_fd_; }
  int write_fd() const { return write_fd_; }
  bool is_tty() const { return tty_ != nullptr; }
  /// True where the modem's carrier-detect line decides whether the call
  /// is up: a tty with modem lines whose host has not set CLOCAL.
  bool carrier_from_modem() const;

  ModemCarrier ReadModemCarrier() const;
  /// True when poll() reports a hang-up on either descriptor. What a
  /// socket or a pipe received before it stays readable.
  bool DescriptorHungUp() const;
  /// The bytes a tty's output queue still holds; nullopt on any other
  /// line or when the driver will not say.
  std::optional<int> OutputQueued() const;
  /// Drops what a tty's output queue holds (nobody will read it now).
  void DiscardQueuedOutput();
  /// Drops what a tty's input queue holds.
  void DiscardQueuedInput();

 private:
  struct TtyState;
  struct SavedDescriptor {
    int fd = -1;
    int status_flags = 0;
    /// A TCP socket's TCP_NODELAY as found; -1 on any other descriptor.
    int no_delay = -1;
  };

  OpenLine(UniqueFd owned, int read_fd, int write_fd);
  void InspectTty();
  void RestoreTty();
  void RestoreStatusFlags();

  /// The device the line opened itself; invalid for a handed-over line.
  UniqueFd owned_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  SavedDescriptor saved_read_;
  SavedDescriptor saved_write_;
  /// What the line found on a tty, null for any other kind of line.
  std::unique_ptr<TtyState> tty_;
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_OPEN_LINE_H_
