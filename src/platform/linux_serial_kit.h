#ifndef QUIPWALL_PLATFORM_LINUX_SERIAL_KIT_H_
#define QUIPWALL_PLATFORM_LINUX_SERIAL_KIT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line_health.h"
#include "platform/serial_kit.h"

struct pollfd;

namespace quipwall {

/// The caller's line on Linux. A port (1..4, or a base address: 3F8, 2F8,
/// 3E8 and 2E8 are COM1..COM4) names a setting in the environment:
/// QUIPWALL_COM<n> for COMn (default /dev/ttyS<n-1>), QUIPWALL_PORT_<HEX>
/// for any other address (no default). A setting is a device path, "stdio"
/// (the door's standard input and output) or "fd:N" / "socket:N" (an
/// inherited open descriptor). A tty is put in raw mode with the host's
/// speed and framing kept; the carrier comes from the modem's carrier
/// detect where the device has modem lines and the host has not set
/// CLOCAL, else from hang-up (POLLHUP, end of input, EIO, EPIPE), and a
/// SIGHUP or SIGTERM counts as a hang-up too. Output on a live line is
/// never dropped: a send sleeps in poll() for as long as the caller's side
/// keeps taking bytes, however slowly; a side that takes none for the stall
/// limit counts as hung up, and nothing waits on a line whose carrier is
/// gone (with carrier watch on) or that has hung up. A line that cannot be
/// opened behaves as one without carrier and leaves a report for standard
/// error.
class LinuxSerialKit : public SerialKit {
 public:
  using Getenv = std::function<std::optional<std::string>(std::string_view)>;
  using HangUpSignalled = std::function<bool()>;

  /// `getenv` looks up the port settings (injected so tests need not touch
  /// the process environment); `hang_up_signalled` tells whether a signal
  /// that ends the visit has come (the program passes the signal
  /// handlers' HangUpSignalled).
  LinuxSerialKit(Getenv getenv, HangUpSignalled hang_up_signalled);
  ~LinuxSerialKit() override;
  LinuxSerialKit(const LinuxSerialKit&) = delete;
  LinuxSerialKit& operator=(const LinuxSerialKit&) = delete;

  /// The setting that names port `port`'s line, nullopt when the port has
  /// none (port 0, or an address whose variable is unset).
  static std::optional<std::string> DeviceFor(int port, const Getenv& getenv);

  /// `irq` is left as it is: the host's driver owns the interrupt line.
  /// Returns 0 when a line was opened (or for port 0), -1 when none could
  /// be (see TakeDeferredReport).
  int OpenPort(int port, std::int16_t& irq, int data_bits, int parity, std::int32_t baud, int flow,
               int driver_mode) override;
  void SetCarrierWatch(int mode) override { carrier_watch_ = mode; }
  /// 3 minutes until set.
  void SetStallLimit(std::chrono::milliseconds limit) override { stall_limit_ = limit; }
  /// Gathers the bytes; at 4 KB gathered they go to the line as FlushOutput
  /// sends them.
  void SendText(std::string_view text) override;
  int CarrierLost() override;
  /// Moves what the line has received into the kit's buffer first (which
  /// holds a bounded amount; the rest waits on the line).
  int DataWaiting() override;
  std::uint8_t ReadByte() override;
  void FlushInput() override;
  /// Sends what is gathered and lets a tty's output queue drain while bytes
  /// keep leaving it (giving up once none has for the stall limit), then
  /// restores the line's settings and modem lines (DTR always left up) and
  /// closes it, except a line the host handed over (stdio, fd:N,
  /// socket:N), whose descriptors stay open.
  void ClosePort() override;
  /// Waits, asleep, while the line is full, for as long as the caller's side
  /// takes a byte at least once per stall limit. What is left unsent is
  /// dropped only once the line is down: hung up, its carrier lost with
  /// carrier watch on, a hang-up signal, or the stall limit run out (which
  /// marks the line hung up).
  void FlushOutput() override;
  const char* KitBanner() override { return "Quipwall serial kit for Linux 1.0"; }
  /// -1 when no line is open or once it has hung up.
  int InputDescriptor() const override;

  /// The one-line message for a line that could not be opened, once; empty
  /// when there is none.
  std::string TakeDeferredReport();

 private:
  enum class LineState { kNoPort, kOpen, kUnopenable, kClosed };
  struct TtyState;

  struct SavedDescriptor {
    int fd = -1;
    int status_flags = 0;
  };

  int OpenSetting(const std::string& setting);
  int OpenDevice(const std::string& path);
  int AdoptDescriptors(int read_fd, int write_fd);
  void InspectTty();
  void ConfigureTty(int data_bits, int parity, std::int32_t baud, int flow);
  void RaiseDtrAndRts();
  void MarkHungUp() { health_.MarkHungUp(); }
  bool Usable() const { return state_ == LineState::kOpen && !health_.hung_up(); }
  LineHealthSources HealthSources();
  ModemCarrier ReadModemCarrier() const;
  bool DescriptorHungUp() const;
  void ReadAvailable();
  void CompactReceived();
  bool WaitUntilWritable(std::chrono::steady_clock::time_point deadline);
  int WaitForLine(pollfd* watched, std::size_t count, std::chrono::milliseconds longest);
  void GiveUpOnStalledLine();
  void DrainOutput();
  void WriteNow(std::string_view text);
  void RestoreTty();
  void RestoreStatusFlags();

  Getenv getenv_;
  HangUpSignalled hang_up_signalled_;
  LineState state_ = LineState::kNoPort;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool owns_descriptor_ = false;
  /// What OpenPort found on a tty, null for any other kind of line.
  std::unique_ptr<TtyState> tty_;
  SavedDescriptor saved_read_flags_;
  SavedDescriptor saved_write_flags_;
  /// The open line's health; a fresh one for each OpenPort.
  LineHealth health_;
  int carrier_watch_ = 0;
  std::string pending_output_;
  std::string received_;
  std::size_t next_received_ = 0;
  std::string deferred_report_;
  std::chrono::milliseconds stall_limit_ = std::chrono::minutes(3);
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_LINUX_SERIAL_KIT_H_
