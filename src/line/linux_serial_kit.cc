#include "line/linux_serial_kit.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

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
// A held-back write sleeps until the line wakes it, a signal comes or the
// stall limit runs out, and tries the line once more before it gives up: a
// pseudo-terminal read slowly (a caller's side taking 240 bytes a second)
// makes room without waking its writer until most of what it holds is
// gone, which can take longer than the stall limit. It tries at least this
// often, too, so such a line never waits long for more.
constexpr std::chrono::milliseconds kWriteLookAgain = std::chrono::minutes(1);
// A carrier drop on the modem's lines wakes no poll(), so on such a line
// a held-back write looks at them this often.
constexpr std::chrono::milliseconds kModemCarrierLook{100};
// How often a key wait looks at them: a hang-up on a modem's lines ends
// the visit within this time.
constexpr std::chrono::milliseconds kKeyWaitCarrierLook{1000};
// How often a close looks at how much of a tty's output queue is left.
constexpr std::chrono::milliseconds kDrainLook{100};
constexpr short kHangUpEvents = POLLHUP | POLLERR | POLLNVAL;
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

/// The steady clock as the key decoder counts time.
KeySequenceDecoder::Time KeyClockNow() {
  return std::chrono::duration_cast<KeySequenceDecoder::Time>(
      SteadyClock::now().time_since_epoch());
}

bool IsHangUpError(int error) { return error == EIO || error == EPIPE || error == ECONNRESET; }

}  // namespace

LinuxSerialKit::LinuxSerialKit(Getenv getenv, HangUpSignalled hang_up_signalled)
    : getenv_(std::move(getenv)),
      hang_up_signalled_(std::move(hang_up_signalled)),
      health_(HealthSources()) {}

LineHealthSources LinuxSerialKit::HealthSources() {
  LineHealthSources sources;
  sources.modem_carrier = [this] { return line_->ReadModemCarrier(); };
  sources.descriptor_hung_up = [this] { return line_->DescriptorHungUp(); };
  sources.hang_up_signalled = [this] { return hang_up_signalled_(); };
  return sources;
}

LinuxSerialKit::~LinuxSerialKit() {
  if (state_ == LineState::kOpen) ClosePort();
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
  health_ = LineHealth(HealthSources());
  received_.clear();
  keys_.Clear();
  next_received_ = 0;
  charset_ = LineCharset::kCp437;
  from_utf8_.Reset();
  probe_.reset();
  telnet_.reset();
  protocol_replies_.clear();
  enter_folding_ = EnterFolding();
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
  Result<std::unique_ptr<OpenLine>> opened = OpenSetting(line, suffixes.telnet);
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
  line_ = std::move(opened).value();
  // Software flow control only where the sysop asks for it: a caller's
  // Ctrl-S must never freeze the door.
  if (!suffixes.software_flow) flow &= ~1;
  line_->Configure(data_bits, parity, baud, flow);
  state_ = LineState::kOpen;
  SetCallerLineOpen(true);
  if (telnet_) {
    pending_output_ += telnet_->OpeningRequests();
    FlushOutput();
  }
  charset_ = CharsetFor(port, getenv_);
  if (charset_ == LineCharset::kAuto) charset_ = ProbeCharset();
  // A socket the kit speaks telnet on is named as such.
  constexpr std::string_view kSocketPrefix = "socket:";
  line_name_ =
      (telnet_ && line.starts_with(kSocketPrefix) ? "telnet:" + line.substr(kSocketPrefix.size())
                                                  : line) +
      ", " + std::string(CharsetName(charset_));
  return 0;
}

// The probe's wait is the one place OpenPort waits for the caller; what the
// caller types meanwhile is kept for the door, decoded once the character
// set is known.
LineCharset LinuxSerialKit::ProbeCharset() {
  probe_.emplace();
  probing_ = true;
  WriteNow(CharsetProbe::kRequest);
  const SteadyClock::time_point deadline = SteadyClock::now() + probe_timeout_;
  while (Usable() && CarrierLost() == 0 && probe_->AnswersOwed()) {
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (remaining.count() <= 0) break;
    pollfd watched = {line_->read_fd(), POLLIN, 0};
    poll(&watched, 1, static_cast<int>(std::min(remaining, kProbeWaitSlice).count()));
    ReadAvailable();
  }
  probing_ = false;
  charset_ = probe_->ShowedUtf8() ? LineCharset::kUtf8 : LineCharset::kCp437;
  DecodeForDoor(std::exchange(probe_held_, {}));
  WriteNow(probe_->Eraser());
  if (!probe_->AnswersOwed()) probe_.reset();
  return charset_;
}

Result<std::unique_ptr<OpenLine>> LinuxSerialKit::OpenSetting(const std::string& setting,
                                                              std::optional<bool> telnet) {
  const std::optional<InheritedLine> inherited = InheritedDescriptor(setting);
  if (telnet.value_or(inherited && inherited->telnet)) telnet_.emplace();
  if (setting == kStdioSetting) {
    return OpenLine::Adopt(STDIN_FILENO, STDOUT_FILENO).About("open", setting);
  }
  if (inherited) return OpenLine::Adopt(inherited->fd, inherited->fd).About("open", setting);
  return OpenLine::OpenDevice(setting);
}

void LinuxSerialKit::SendText(std::string_view text) {
  if (!Usable()) return;
  EncodeForCaller(text);
  if (pending_output_.size() >= kGatherLimit) FlushOutput();
}

// The way out: the door's code page 437 bytes as the caller's terminal
// reads them. UTF-8 never holds a 255, so only a code page 437 telnet line
// has bytes to double.
void LinuxSerialKit::EncodeForCaller(std::string_view text) {
  if (charset_ == LineCharset::kUtf8) {
    AppendCp437AsUtf8(text, pending_output_);
  } else if (telnet_) {
    TelnetProtocol::EscapeOutput(text, pending_output_);
  } else {
    pending_output_.append(text);
  }
}

void LinuxSerialKit::FlushOutput() {
  if (pending_output_.empty()) return;
  std::string out;
  out.swap(pending_output_);
  WriteNow(out);
}

void LinuxSerialKit::WriteNow(std::string_view text) {
  // The stall limit counts from the last byte the line took, so a slow
  // caller's side waits as long as it keeps taking some.
  SteadyClock::time_point last_taken = SteadyClock::now();
  while (!text.empty() && Usable()) {
    const ssize_t written = write(line_->write_fd(), text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
      last_taken = SteadyClock::now();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitUntilWritable(last_taken + stall_limit_)) return;
      continue;
    }
    if (written < 0 && IsHangUpError(errno)) MarkHungUp();
    return;
  }
}

bool LinuxSerialKit::WaitUntilWritable(SteadyClock::time_point deadline) {
  for (;;) {
    if (!Usable()) return false;
    if (hang_up_signalled_()) {
      MarkHungUp();
      return false;
    }
    if (carrier_watch_ != 0 && CarrierLost() != 0) return false;
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= deadline) {
      GiveUpOnStalledLine();
      return false;
    }
    // The read side too, where it is another descriptor: a caller who
    // hangs up there must not leave the door waiting on the write side.
    std::array<pollfd, 2> watched = {{{line_->write_fd(), POLLOUT, 0}, {line_->read_fd(), 0, 0}}};
    const std::size_t count = line_->read_fd() == line_->write_fd() ? 1 : 2;
    const int woken = WaitForLine(watched.data(), count,
                                  std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    // A wait that ran out is answered by one more try of the write: the
    // line may have made room without saying so.
    if (woken == 0) return true;
    if (woken < 0) continue;
    if ((watched[0].revents & kHangUpEvents) != 0 || (watched[1].revents & kHangUpEvents) != 0) {
      MarkHungUp();
      return false;
    }
    if ((watched[0].revents & POLLOUT) != 0) return true;
  }
}

int LinuxSerialKit::WaitForLine(pollfd* watched, std::size_t count,
                                std::chrono::milliseconds longest) {
  longest = std::min(longest, line_->carrier_from_modem() ? kModemCarrierLook : kWriteLookAgain);
  const auto timeout_ms = std::clamp<std::chrono::milliseconds::rep>(
      longest.count(), 0, std::numeric_limits<int>::max());
  return PollUnlessHangUpSignalled(watched, count, static_cast<int>(timeout_ms),
                                   hang_up_signalled_);
}

// A caller's side that took nothing for the stall limit is gone. A tty's
// queue, which nobody will read now, is discarded, so that closing the
// line does not wait on it either.
void LinuxSerialKit::GiveUpOnStalledLine() {
  MarkHungUp();
  line_->DiscardQueuedOutput();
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
  return health_.LineUp() ? 0 : 1;
}

void LinuxSerialKit::CompactReceived() {
  if (next_received_ < kReadChunk && next_received_ < received_.size()) return;
  received_.erase(0, next_received_);
  next_received_ = 0;
}

void LinuxSerialKit::ReadAvailable() {
  // The bytes a socket or a pipe received before its hang-up are still
  // the caller's; a hung-up tty has nothing more to give.
  if (state_ != LineState::kOpen || (line_->is_tty() && health_.hung_up())) return;
  CompactReceived();
  ReadChunks();
  if (!protocol_replies_.empty()) {
    pending_output_ += protocol_replies_;
    protocol_replies_.clear();
    FlushOutput();
  }
}

void LinuxSerialKit::ReadChunks() {
  std::array<char, kReadChunk> chunk = {};
  while (Buffered() < kMaxBuffered) {
    const std::size_t room = kMaxBuffered - Buffered();
    const ssize_t count = read(line_->read_fd(), chunk.data(), std::min(room, chunk.size()));
    if (count > 0) {
      TakeReceived(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
      continue;
    }
    if (count == 0) {
      // On a tty in raw mode with VMIN 1, no data is EAGAIN; an end of
      // input is a hang-up only on a socket, a pipe or a file.
      if (!line_->is_tty()) MarkHungUp();
      return;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Any other failure (EIO from a hung-up tty, ECONNRESET, a descriptor
    // closed under us) will not go away: the line is gone.
    MarkHungUp();
    return;
  }
}

std::size_t LinuxSerialKit::Buffered() const {
  return received_.size() - next_received_ + probe_held_.size();
}

// The receive path, one stage after the other: the bytes as read, the
// telnet protocol taken out on a telnet line, the answers to the
// character-set probe taken out while it waits for them, then every Enter
// made one key and typed UTF-8 made code page 437 in the kit's buffer.
void LinuxSerialKit::TakeReceived(std::string_view bytes) {
  std::string decoded;
  if (telnet_) {
    telnet_->Receive(bytes, decoded, protocol_replies_);
    bytes = decoded;
  }
  if (!probe_) {
    DecodeForDoor(bytes);
    return;
  }
  // The terminal's answers to the probe never reach the door. While the
  // probe waits, everything is held, so an answer split between reads is
  // found whole.
  if (probing_) {
    probe_held_.append(bytes);
    probe_->TakeAnswers(probe_held_);
    return;
  }
  std::string text(bytes);
  probe_->TakeAnswers(text);
  if (!probe_->AnswersOwed()) probe_.reset();
  DecodeForDoor(text);
}

// The door's side of the way in: an Enter sent as CR LF or CR NUL is one
// key, and what the caller typed becomes code page 437 whichever way the
// board passed it on: typed UTF-8 as its character, a byte that is no
// UTF-8 as the code page's own, on either kind of line (a board that
// converts the door's output for its callers often passes their keys
// through as they came).
void LinuxSerialKit::DecodeForDoor(std::string_view bytes) {
  std::string keys;
  enter_folding_.Fold(bytes, keys);
  from_utf8_.Decode(keys, received_);
}

int LinuxSerialKit::DataWaiting() {
  if (state_ != LineState::kOpen) return 0;
  FlushOutput();
  ReadAvailable();
  return next_received_ < received_.size() ? 1 : 0;
}

std::uint8_t LinuxSerialKit::ReadByte() {
  if (state_ != LineState::kOpen) return 0;
  FlushOutput();
  if (next_received_ == received_.size()) ReadAvailable();
  if (next_received_ == received_.size()) return 0;
  return static_cast<std::uint8_t>(received_[next_received_++]);
}

std::string LinuxSerialKit::ReadKey() {
  if (state_ != LineState::kOpen) return {};
  FlushOutput();
  ReadAvailable();
  return keys_.ReadKey(
      [this]() -> std::optional<std::uint8_t> {
        if (next_received_ == received_.size()) return std::nullopt;
        return static_cast<std::uint8_t>(received_[next_received_++]);
      },
      KeyClockNow());
}

int LinuxSerialKit::MillisecondsToSettleKey() const {
  const std::optional<KeySequenceDecoder::Time> left = keys_.TimeToSettle(KeyClockNow());
  return left ? static_cast<int>(left->count()) : -1;
}

int LinuxSerialKit::MillisecondsToCarrierLook() const {
  if (!Usable() || !line_->carrier_from_modem()) return -1;
  return static_cast<int>(kKeyWaitCarrierLook.count());
}

void LinuxSerialKit::FlushInput() {
  keys_.Clear();
  if (state_ != LineState::kOpen) return;
  if (!health_.hung_up()) line_->DiscardQueuedInput();
  ReadAvailable();
  received_.clear();
  next_received_ = 0;
  from_utf8_.Reset();
}

void LinuxSerialKit::ClosePort() {
  if (state_ == LineState::kOpen) {
    FlushOutput();
    DrainOutput();
    line_.reset();
    SetCallerLineOpen(false);
  }
  if (state_ != LineState::kNoPort) state_ = LineState::kClosed;
  line_name_.clear();
  received_.clear();
  keys_.Clear();
  next_received_ = 0;
  probe_.reset();
  probing_ = false;
  probe_held_.clear();
}

// tcdrain could wait forever on a line held by flow control, so the queue
// is watched instead: the close waits while bytes keep leaving (a farewell
// on a 2400 bps line takes its seconds), and no longer once none has left
// for the stall limit, the line is down or a hang-up signal comes.
void LinuxSerialKit::DrainOutput() {
  if (!line_->is_tty()) return;
  int queued = std::numeric_limits<int>::max();
  SteadyClock::time_point last_taken = SteadyClock::now();
  while (Usable() && !hang_up_signalled_()) {
    if (carrier_watch_ != 0 && CarrierLost() != 0) return;
    const std::optional<int> left = line_->OutputQueued();
    if (!left || *left <= 0) return;
    const SteadyClock::time_point now = SteadyClock::now();
    if (*left < queued) {
      queued = *left;
      last_taken = now;
    } else if (now - last_taken >= stall_limit_) {
      GiveUpOnStalledLine();
      return;
    }
    pollfd watched = {line_->write_fd(), 0, 0};
    if (WaitForLine(&watched, 1, kDrainLook) > 0 && (watched.revents & kHangUpEvents) != 0) {
      MarkHungUp();
      return;
    }
  }
}

int LinuxSerialKit::InputDescriptor() const { return Usable() ? line_->read_fd() : -1; }

std::string LinuxSerialKit::TakeDeferredReport() { return std::exchange(deferred_report_, {}); }

}  // namespace quipwall
