#include "line/linux_serial_kit.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "line/charset_probe.h"
#include "line/telnet_protocol.h"
#include "platform/ascii.h"
#include "platform/signals.h"

namespace quipwall {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kProgramName = "sfquipw2";
constexpr std::string_view kStdioSetting = "stdio";
constexpr std::array<int, 4> kComBaseAddresses = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::size_t kReadChunk = 4096;
// The kit holds at most this many received bytes; the rest waits in the
// kernel (where flow control can hold the caller back), so a flooding
// caller can neither grow the door's memory nor hold it in a read loop.
constexpr std::size_t kMaxBuffered = std::size_t{64} * 1024;
// How often a key wait looks at a modem's lines, which wake no wait: a
// hang-up there ends the visit within this time.
constexpr std::chrono::milliseconds kKeyWaitCarrierLook{1000};
constexpr std::chrono::milliseconds kProbeWaitSlice{50};
constexpr std::string_view kCharsetVariable = "QUIPWALL_CHARSET";

std::uint16_t AddressOf(int port) { return static_cast<std::uint16_t>(port); }

/// COMn for ports 1..4 and the four standard base addresses.
std::optional<int> ComNumberOf(int port) {
  if (port >= 1 && port <= 4) return port;
  const auto* found =
      std::find(kComBaseAddresses.begin(), kComBaseAddresses.end(), AddressOf(port));
  if (found == kComBaseAddresses.end()) return std::nullopt;
  return static_cast<int>(found - kComBaseAddresses.begin()) + 1;
}

std::string UpperHex(std::uint16_t value) {
  std::string text;
  do {
    text.insert(text.begin(), UpperHexDigit(value));
    value = static_cast<std::uint16_t>(value / 16);
  } while (value != 0);
  return text;
}

std::string PortVariableFor(int port) {
  if (const std::optional<int> com = ComNumberOf(port)) {
    return "QUIPWALL_COM" + std::to_string(*com);
  }
  return "QUIPWALL_PORT_" + UpperHex(AddressOf(port));
}

std::string PortNameFor(int port) {
  if (const std::optional<int> com = ComNumberOf(port)) return "COM" + std::to_string(*com);
  return "port " + UpperHex(AddressOf(port));
}

/// A descriptor the host handed over: "fd:N" and "socket:N" carry raw
/// bytes, "telnet:N" the telnet protocol; "handed:N" is a drop file's
/// handle, judged by what the descriptor is (ResolvedLine).
struct InheritedLine {
  int fd = -1;  // -1 when the number is not one
  bool telnet = false;
};

constexpr std::string_view kHandedOverPrefix = "handed:";

/// The whole number of `digits`; nullopt for any other text.
std::optional<int> WholeNumber(std::string_view digits) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

/// The line of "fd:N", "socket:N" or "telnet:N"; nullopt for any other text.
std::optional<InheritedLine> InheritedDescriptor(std::string_view setting) {
  struct Kind {
    std::string_view prefix;
    bool telnet;
  };
  constexpr std::array<Kind, 3> kKinds = {{{"fd:", false}, {"socket:", false}, {"telnet:", true}}};
  for (const Kind& kind : kKinds) {
    if (!setting.starts_with(kind.prefix)) continue;
    const std::optional<int> fd = WholeNumber(setting.substr(kind.prefix.size()));
    return InheritedLine{fd && *fd >= 0 ? *fd : -1, kind.telnet};
  }
  return std::nullopt;
}

std::optional<LineCharset> CharsetNamed(std::string_view name) {
  struct Named {
    std::string_view name;
    LineCharset charset;
  };
  constexpr std::array<Named, 4> kNames = {{{"cp437", LineCharset::kCp437},
                                            {"utf-8", LineCharset::kUtf8},
                                            {"utf8", LineCharset::kUtf8},
                                            {"auto", LineCharset::kAuto}}};
  for (const Named& named : kNames) {
    if (EqualIgnoringAsciiCase(name, named.name)) return named.charset;
  }
  return std::nullopt;
}

std::string_view CharsetName(LineCharset charset) {
  switch (charset) {
    case LineCharset::kUtf8:
      return "utf-8";
    case LineCharset::kAuto:
      return "auto";
    case LineCharset::kCp437:
      break;
  }
  return "cp437";
}

/// A line's setting: the line, and what its suffixes ask for.
struct LineSetting {
  std::string line;
  std::optional<LineCharset> charset;
  /// ",telnet" true, ",raw" false; unset, the kind of line decides.
  std::optional<bool> telnet;
  /// ",xonxoff": the line keeps software flow control (XON/XOFF).
  bool software_flow = false;
};

/// Takes one known suffix word into `setting`; false for any other word,
/// or one the setting has already taken.
bool TakeSuffix(std::string_view word, LineSetting& setting) {
  if (const std::optional<LineCharset> charset = CharsetNamed(word)) {
    if (setting.charset) return false;
    setting.charset = charset;
    return true;
  }
  const bool telnet = EqualIgnoringAsciiCase(word, "telnet");
  if (telnet || EqualIgnoringAsciiCase(word, "raw")) {
    if (setting.telnet) return false;
    setting.telnet = telnet;
    return true;
  }
  if (EqualIgnoringAsciiCase(word, "xonxoff") && !setting.software_flow) {
    setting.software_flow = true;
    return true;
  }
  return false;
}

/// Only known words after the last commas are suffixes, in any order, so a
/// device whose name holds a comma is still found.
LineSetting SplitSetting(const std::string& setting) {
  LineSetting split;
  std::string_view line = setting;
  for (std::size_t comma = line.rfind(','); comma != std::string_view::npos;
       comma = line.rfind(',')) {
    if (!TakeSuffix(line.substr(comma + 1), split)) break;
    line = line.substr(0, comma);
  }
  split.line = std::string(line);
  return split;
}

/// The steady clock in milliseconds.
std::chrono::milliseconds SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      SteadyClock::now().time_since_epoch());
}

/// The steady clock as the key decoder counts time.
KeySequenceDecoder::Time KeyClockNow() { return SteadyNow(); }

}  // namespace

LinuxSerialKit::LinuxSerialKit(Getenv getenv, HangUpSignalled hang_up_signalled, Clock* clock)
    : getenv_(std::move(getenv)), hang_up_signalled_(std::move(hang_up_signalled)), clock_(clock) {}

LinuxSerialKit::~LinuxSerialKit() {
  if (session_) ClosePort();
}

std::optional<std::string> LinuxSerialKit::DeviceFor(int port, const Getenv& getenv) {
  if (port == 0) return std::nullopt;
  const std::optional<std::string> setting = getenv(PortVariableFor(port));
  if (setting && !setting->empty()) {
    std::string line = SplitSetting(*setting).line;
    if (!line.empty()) return line;
  }
  if (const std::optional<int> com = ComNumberOf(port)) {
    return "/dev/ttyS" + std::to_string(*com - 1);
  }
  return std::nullopt;
}

namespace {

/// Port `port`'s setting with its suffixes taken apart; empty for port 0
/// or an unset variable.
LineSetting PortSetting(int port, const LinuxSerialKit::Getenv& getenv) {
  if (port == 0) return {};
  const std::optional<std::string> setting = getenv(PortVariableFor(port));
  return setting ? SplitSetting(*setting) : LineSetting{};
}

/// Opens the line `setting` names (`inherited` when it is a descriptor's).
Result<std::unique_ptr<OpenLine>> OpenSetting(const std::string& setting,
                                              const std::optional<InheritedLine>& inherited) {
  if (setting == kStdioSetting) {
    return OpenLine::Adopt(STDIN_FILENO, STDOUT_FILENO).About("open", setting);
  }
  if (inherited) return OpenLine::Adopt(inherited->fd, inherited->fd).About("open", setting);
  return OpenLine::OpenDevice(setting);
}

}  // namespace

LineCharset LinuxSerialKit::CharsetFor(int port, const Getenv& getenv) {
  if (const std::optional<LineCharset> own = PortSetting(port, getenv).charset) return *own;
  if (const std::optional<std::string> node = getenv(kCharsetVariable)) {
    if (const std::optional<LineCharset> charset = CharsetNamed(*node)) return *charset;
  }
  return LineCharset::kCp437;
}

std::string LinuxSerialKit::ResolvedLine(std::string_view setting) {
  if (!setting.starts_with(kHandedOverPrefix)) return std::string(setting);
  const int fd = WholeNumber(setting.substr(kHandedOverPrefix.size())).value_or(-1);
  switch (DescriptorKindOf(fd)) {
    case DescriptorKind::kSocket:
      return "socket:" + std::to_string(fd);
    case DescriptorKind::kPseudoTerminal:
    case DescriptorKind::kTerminal:
    case DescriptorKind::kPipe:
      // One of the standard streams is the caller's: both of them are, as
      // a board that runs its doors on them has it.
      if (fd > STDERR_FILENO) return "fd:" + std::to_string(fd);
      break;
    case DescriptorKind::kNotOpen:
    case DescriptorKind::kOther:
      break;
  }
  return std::string(kStdioSetting);
}

bool LinuxSerialKit::OnStandardStreams(std::string_view setting) {
  if (setting == kStdioSetting) return true;
  const std::optional<InheritedLine> line = InheritedDescriptor(setting);
  return line && line->fd >= STDIN_FILENO && line->fd <= STDERR_FILENO;
}

int LinuxSerialKit::OpenPort(int port, std::int16_t& /*irq*/, int data_bits, int parity,
                             std::int32_t baud, int flow, int /*driver_mode*/) {
  if (state_ == LineState::kOpen) ClosePort();
  state_ = LineState::kNoPort;
  if (port == 0) return 0;

  const std::optional<std::string> setting =
      handed_over_line_ ? handed_over_line_ : DeviceFor(port, getenv_);
  if (!setting) {
    deferred_report_ = std::string(kProgramName) + ": no device is set for the caller's line at " +
                       PortNameFor(port) + " (" + PortVariableFor(port) + ")";
    state_ = LineState::kUnopenable;
    return -1;
  }
  const LineSetting suffixes = PortSetting(port, getenv_);
  const std::string line = ResolvedLine(*setting);
  const std::optional<InheritedLine> inherited = InheritedDescriptor(line);
  const bool telnet = suffixes.telnet.value_or(inherited && inherited->telnet);
  Result<std::unique_ptr<OpenLine>> opened = OpenSetting(line, inherited);
  if (!opened.ok()) {
    const RunTimeFailure failure = opened.failure();
    const std::string source =
        handed_over_line_ ? "handed over in the drop file" : PortNameFor(port);
    deferred_report_ = std::string(kProgramName) + ": cannot " + failure.operation +
                       " the caller's line " + failure.host_path + " (" + source +
                       "): " + failure.reason;
    state_ = LineState::kUnopenable;
    return -1;
  }
  session_ = std::make_unique<Session>(std::move(opened).value(), telnet, SessionWatch());
  // Software flow control only where the sysop asks for it: a caller's
  // Ctrl-S must never freeze the door.
  if (!suffixes.software_flow) flow &= ~1;
  session_->line->Configure(data_bits, parity, baud, flow);
  state_ = LineState::kOpen;
  SetCallerLineOpen(true);
  if (TelnetProtocol* protocol = session_->receive.telnet()) {
    session_->send.AppendRaw(protocol->OpeningRequests());
    FlushOutput();
  }
  LineCharset charset = CharsetFor(port, getenv_);
  if (charset == LineCharset::kAuto) charset = ProbeCharset();
  session_->charset = charset;
  session_->send.SetUtf8(charset == LineCharset::kUtf8);
  // A socket the kit speaks telnet on is named as such.
  constexpr std::string_view kSocketPrefix = "socket:";
  session_->name =
      (telnet && line.starts_with(kSocketPrefix) ? "telnet:" + line.substr(kSocketPrefix.size())
                                                 : line) +
      ", " + std::string(CharsetName(charset));
  return 0;
}

// The probe's wait is the one place OpenPort waits for the caller; what the
// caller types meanwhile is kept for the door, decoded once the character
// set is known.
LineCharset LinuxSerialKit::ProbeCharset() {
  Session& session = *session_;
  ProbeAnswers& probe = session.receive.probe();
  probe.StartWait();
  session.writer.Write(CharsetProbe::kRequest);
  const SteadyClock::time_point deadline = SteadyClock::now() + probe_timeout_;
  while (Usable() && CarrierLost() == 0 && probe.Waiting()) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (remaining.count() <= 0) break;
    pollfd watched = {session.line->read_fd(), POLLIN, 0};
    session.writer.Wait(&watched, 1, std::min(remaining, kProbeWaitSlice));
    ReadAvailable();
  }
  const LineCharset charset = probe.ShowedUtf8() ? LineCharset::kUtf8 : LineCharset::kCp437;
  std::string door;
  session.receive.EndProbeWait(door);
  session.input.Append(door);
  session.writer.Write(probe.Eraser());
  return charset;
}

PacedWriter::Watch LinuxSerialKit::SessionWatch() {
  PacedWriter::Watch watch;
  watch.hang_up_signalled = [this] { return hang_up_signalled_(); };
  watch.carrier_lost = [this] { return carrier_watch_ != 0 && CarrierLost() != 0; };
  watch.stall_limit = [this] { return stall_limit_; };
  if (clock_ != nullptr) {
    watch.now = [clock = clock_] { return clock->Steady(); };
    watch.look_again = clock_->LookAgainAfter();
  } else {
    watch.now = SteadyNow;
  }
  return watch;
}

LinuxSerialKit::Session::Session(std::unique_ptr<OpenLine> opened, bool telnet,
                                 PacedWriter::Watch watch)
    : line(std::move(opened)),
      health(HealthSources(*line, watch.hang_up_signalled)),
      receive(telnet),
      send(telnet),
      writer(*line, health, std::move(watch)) {}

LineHealthSources LinuxSerialKit::Session::HealthSources(OpenLine& line,
                                                         std::function<bool()> signalled) {
  LineHealthSources sources;
  sources.modem_carrier = [&line] { return line.ReadModemCarrier(); };
  sources.descriptor_hung_up = [&line] { return line.DescriptorHungUp(); };
  sources.hang_up_signalled = std::move(signalled);
  return sources;
}

bool LinuxSerialKit::Usable() const { return session_ && !session_->health.hung_up(); }

void LinuxSerialKit::SendText(std::string_view text) {
  if (!Usable()) return;
  session_->send.Encode(text);
  if (session_->send.size() >= kGatherLimit) FlushOutput();
}

void LinuxSerialKit::FlushOutput() {
  if (!session_ || session_->send.empty()) return;
  const std::string out = session_->send.Take();
  session_->writer.Write(out);
}

int LinuxSerialKit::CarrierLost() {
  switch (state_) {
    case LineState::kNoPort:
    case LineState::kClosed:
      return 0;
    case LineState::kUnopenable:
      return 1;
    case LineState::kOpen:
      break;
  }
  return session_->health.LineUp() ? 0 : 1;
}

void LinuxSerialKit::ReadAvailable() {
  // The bytes a socket or a pipe received before its hang-up are still
  // the caller's; a hung-up tty has nothing more to give.
  if (!session_ || (session_->line->is_tty() && session_->health.hung_up())) return;
  session_->input.Compact();
  std::string replies;
  ReadChunks(replies);
  if (!replies.empty()) {
    session_->send.AppendRaw(replies);
    FlushOutput();
  }
}

void LinuxSerialKit::ReadChunks(std::string& replies) {
  Session& session = *session_;
  const auto buffered = [&session] {
    return session.input.size() + session.receive.probe().held();
  };
  std::array<char, kReadChunk> chunk = {};
  while (buffered() < kMaxBuffered) {
    const std::size_t room = kMaxBuffered - buffered();
    const ssize_t count = read(session.line->read_fd(), chunk.data(), std::min(room, chunk.size()));
    if (count > 0) {
      std::string door;
      session.receive.Take(std::string_view(chunk.data(), static_cast<std::size_t>(count)), door,
                           replies);
      session.input.Append(door);
      continue;
    }
    if (count == 0) {
      // On a tty in raw mode with VMIN 1, no data is EAGAIN; an end of
      // input is a hang-up only on a socket, a pipe or a file.
      if (!session.line->is_tty()) session.health.MarkHungUp();
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Any other failure (EIO from a hung-up tty, ECONNRESET, a descriptor
    // closed under us) will not go away: the line is gone.
    session.health.MarkHungUp();
    return;
  }
}

int LinuxSerialKit::DataWaiting() {
  if (!session_) return 0;
  FlushOutput();
  ReadAvailable();
  return session_->input.empty() ? 0 : 1;
}

std::uint8_t LinuxSerialKit::ReadByte() {
  if (!session_) return 0;
  FlushOutput();
  if (session_->input.empty()) ReadAvailable();
  return session_->input.TakeByte().value_or(0);
}

std::string LinuxSerialKit::ReadKey() {
  if (!session_) return {};
  FlushOutput();
  ReadAvailable();
  return session_->input.TakeKey(KeyClockNow());
}

int LinuxSerialKit::MillisecondsToSettleKey() const {
  if (!session_) return -1;
  const std::optional<KeySequenceDecoder::Time> left = session_->input.TimeToSettle(KeyClockNow());
  return left ? static_cast<int>(left->count()) : -1;
}

int LinuxSerialKit::MillisecondsToCarrierLook() const {
  if (!Usable() || !session_->line->carrier_from_modem()) return -1;
  return static_cast<int>(kKeyWaitCarrierLook.count());
}

void LinuxSerialKit::FlushInput() {
  if (!session_) return;
  if (!session_->health.hung_up()) session_->line->DiscardQueuedInput();
  ReadAvailable();
  session_->input.Clear();
  session_->receive.ForgetPartial();
}

void LinuxSerialKit::ClosePort() {
  if (session_) {
    FlushOutput();
    session_->writer.Drain();
    session_.reset();
    SetCallerLineOpen(false);
  }
  if (state_ != LineState::kNoPort) state_ = LineState::kClosed;
}

std::string LinuxSerialKit::LineName() const { return session_ ? session_->name : std::string(); }

LineCharset LinuxSerialKit::Charset() const {
  return session_ ? session_->charset : LineCharset::kCp437;
}

int LinuxSerialKit::InputDescriptor() const { return Usable() ? session_->line->read_fd() : -1; }

std::string LinuxSerialKit::TakeDeferredReport() { return std::exchange(deferred_report_, {}); }

}  // namespace quipwall
