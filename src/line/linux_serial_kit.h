#ifndef QUIPWALL_LINE_LINUX_SERIAL_KIT_H_
#define QUIPWALL_LINE_LINUX_SERIAL_KIT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "line/caller_input.h"
#include "line/line_health.h"
#include "line/open_line.h"
#include "line/paced_writer.h"
#include "line/receive_path.h"
#include "line/send_path.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/serial_kit.h"

namespace quipwall {

/// What the caller's terminal reads and sends: code page 437 bytes as they
/// are, or UTF-8; or "find out" at the line's opening (kAuto).
enum class LineCharset { kCp437, kUtf8, kAuto };

/// The caller's line on Linux. A port (1..4, or a base address: 3F8, 2F8,
/// 3E8 and 2E8 are COM1..COM4) names a setting in the environment:
/// QUIPWALL_COM<n> for COMn (default /dev/ttyS<n-1>), QUIPWALL_PORT_<HEX>
/// for any other address (no default), unless the host board handed the
/// line over (UseLine). A setting is a device path, "stdio" (the door's
/// standard input and output), "fd:N" / "socket:N" (an inherited open
/// descriptor carrying raw bytes), "telnet:N" (one carrying the telnet
/// protocol, which the kit speaks as the server's side) or, from a drop
/// file, "handed:N" (judged by what descriptor N is: ResolvedLine). On
/// every line an Enter sent as CR LF or CR NUL is one key. A tty is put in
/// raw mode with the host's speed and framing kept and software flow
/// control off (a caller's Ctrl-S must not freeze the door) unless the
/// setting asks for it; the carrier comes from the modem's carrier
/// detect where the device has modem lines and the host has not set
/// CLOCAL, else from hang-up (POLLHUP, end of input, EIO, EPIPE), and a
/// SIGHUP or SIGTERM counts as a hang-up too. Output on a live line is
/// never dropped: a send sleeps in poll() for as long as the caller's side
/// keeps taking bytes, however slowly; a side that takes none for the stall
/// limit counts as hung up, and nothing waits on a line whose carrier is
/// gone (with carrier watch on) or that has hung up. A line that cannot be
/// opened behaves as one without carrier and leaves a report for standard
/// error.
///
/// A setting may end in suffixes, in any order: ",utf-8", ",cp437" or
/// ",auto" for the character set (QUIPWALL_CHARSET says the same for every
/// line of the node; the setting's own suffix wins; code page 437 when
/// neither says); ",telnet" or ",raw" for whether the kit speaks telnet
/// (unset: only on "telnet:N"); ",xonxoff" for software flow control. The
/// port's suffixes apply to a line handed over too.
///
/// The door's text is code page 437. On a UTF-8 line the kit sends each
/// byte from 128 up as its glyph; on every line it turns what the caller
/// types into code page 437, typed UTF-8 and code page bytes alike
/// (Utf8ToCp437); "auto" asks the terminal at OpenPort (CharsetProbe) and
/// takes code page 437 when no answer comes within the probe time-out.
class LinuxSerialKit : public SerialKit {
 public:
  using Getenv = std::function<std::optional<std::string>(std::string_view)>;
  using HangUpSignalled = std::function<bool()>;

  /// `getenv` looks up the port settings (injected so tests need not touch
  /// the process environment); `hang_up_signalled` tells whether a signal
  /// that ends the visit has come (the program passes the signal
  /// handlers' HangUpSignalled); the stall limit runs on `clock`'s steady
  /// count (the door's clock, which the program's test build sets from
  /// outside), or on the host's steady clock when null. The clock must
  /// outlive the kit.
  LinuxSerialKit(Getenv getenv, HangUpSignalled hang_up_signalled, Clock* clock = nullptr);
  ~LinuxSerialKit() override;
  LinuxSerialKit(const LinuxSerialKit&) = delete;
  LinuxSerialKit& operator=(const LinuxSerialKit&) = delete;

  /// The setting that names port `port`'s line, without its character
  /// set; nullopt when the port has none (port 0, or an address whose
  /// variable is unset).
  static std::optional<std::string> DeviceFor(int port, const Getenv& getenv);
  /// The character set asked for port `port`'s line.
  static LineCharset CharsetFor(int port, const Getenv& getenv);

  /// The line a setting stands for once a drop file's handle ("handed:N",
  /// N any whole number) is judged by what the descriptor is: a socket is
  /// "socket:N"; a terminal or a pipe "fd:N", or "stdio" when N is 0, 1
  /// or 2; a number that is no open descriptor (-1 among them), or a file,
  /// "stdio", the door's standard input and output. Any other setting as
  /// it is.
  static std::string ResolvedLine(std::string_view setting);

  /// True when `setting` puts the caller on the door's standard input,
  /// output or error ("stdio", or a handed-over descriptor 0, 1 or 2).
  static bool OnStandardStreams(std::string_view setting);

  /// The next OpenPort of a port other than 0 opens `setting` instead of
  /// the port's own.
  void UseLine(std::string setting) override { handed_over_line_ = std::move(setting); }

  /// `irq` is left as it is: the host's driver owns the interrupt line.
  /// Returns 0 when a line was opened (or for port 0), -1 when none could
  /// be (see TakeDeferredReport).
  int OpenPort(int port, std::int16_t& irq, int data_bits, int parity, std::int32_t baud, int flow,
               int driver_mode) override;
  void SetCarrierWatch(int mode) override { carrier_watch_ = mode; }
  /// 3 minutes until set.
  void SetStallLimit(std::chrono::milliseconds limit) override { stall_limit_ = limit; }
  /// Gathers the bytes, so that a screen printed line by line leaves in a
  /// few writes (on a socket, each small write would wait for the caller's
  /// acknowledgement); at kGatherLimit gathered they go to the line as
  /// FlushOutput sends them.
  void SendText(std::string_view text) override;
  static constexpr std::size_t kGatherLimit = 4096;
  int CarrierLost() override;
  /// Moves what the line has received into the kit's buffer first (which
  /// holds a bounded amount; the rest waits on the line).
  int DataWaiting() override;
  std::uint8_t ReadByte() override;
  std::string ReadKey() override;
  int MillisecondsToSettleKey() const override;
  /// A second on a line whose carrier comes from the modem's lines.
  int MillisecondsToCarrierLook() const override;
  void FlushInput() override;
  /// Sends what is gathered and lets a tty's output queue drain while bytes
  /// keep leaving it (giving up once none has for the stall limit), then
  /// restores the line's settings and modem lines (DTR always left up) and
  /// closes it, except a line the host handed over (stdio, fd:N,
  /// socket:N, telnet:N), whose descriptors stay open.
  void ClosePort() override;
  /// Waits, asleep, while the line is full, for as long as the caller's side
  /// takes a byte at least once per stall limit. What is left unsent is
  /// dropped only once the line is down: hung up, its carrier lost with
  /// carrier watch on, a hang-up signal, or the stall limit run out (which
  /// marks the line hung up).
  void FlushOutput() override;
  const char* KitBanner() override { return "Quipwall serial kit for Linux 1.0"; }
  /// The open line and its character set ("stdio, cp437", "telnet:5,
  /// utf-8", "/dev/ttyS0, cp437"); empty while none is open.
  std::string LineName() const override;
  bool CallerOnStandardStreams() const override { return StandardInputCanBeCaller(); }
  /// -1 when no line is open or once it has hung up.
  int InputDescriptor() const override;

  /// The one-line message for a line that could not be opened, once; empty
  /// when there is none.
  std::string TakeDeferredReport();

  /// How long OpenPort waits for the terminal's answers on an "auto" line
  /// (2 s unless changed).
  void SetProbeTimeout(std::chrono::milliseconds timeout) { probe_timeout_ = timeout; }
  /// The character set the open line speaks (never kAuto); code page 437
  /// while none is open.
  LineCharset Charset() const;

 private:
  enum class LineState { kNoPort, kOpen, kUnopenable, kClosed };

  /// What one OpenPort opened, and the stages the caller's bytes go
  /// through on it; made fresh by OpenPort, gone at ClosePort.
  struct Session {
    Session(std::unique_ptr<OpenLine> opened, bool telnet, PacedWriter::Watch watch);
    static LineHealthSources HealthSources(OpenLine& line, std::function<bool()> signalled);

    std::unique_ptr<OpenLine> line;
    LineHealth health;
    ReceivePath receive;
    CallerInput input;
    SendPath send;
    PacedWriter writer;
    /// The character set the line speaks (never kAuto).
    LineCharset charset = LineCharset::kCp437;
    /// The line as LineName gives it.
    std::string name;
  };

  PacedWriter::Watch SessionWatch();
  bool Usable() const;
  void ReadAvailable();
  void ReadChunks(std::string& replies);
  LineCharset ProbeCharset();

  Getenv getenv_;
  HangUpSignalled hang_up_signalled_;
  /// What the stall limit is measured on; null: the host's steady clock.
  Clock* clock_;
  /// The line the host board handed over (UseLine), nullopt when the
  /// port's setting decides.
  std::optional<std::string> handed_over_line_;
  LineState state_ = LineState::kNoPort;
  std::unique_ptr<Session> session_;
  int carrier_watch_ = 0;
  std::string deferred_report_;
  std::chrono::milliseconds probe_timeout_ = std::chrono::seconds(2);
  std::chrono::milliseconds stall_limit_ = std::chrono::minutes(3);
};

}  // namespace quipwall

#endif  // QUIPWALL_LINE_LINUX_SERIAL_KIT_H_
