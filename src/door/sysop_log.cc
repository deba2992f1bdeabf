#include "door/sysop_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/ascii.h"

namespace quipwall {

namespace {

constexpr std::string_view kProgramName = "sfquipw2";

/// "yyyy-mm-dd" from the clock's "mm-dd-yyyy", so that the log sorts by
/// date; any other form is kept as it came.
std::string SortableDate(const std::string& dos_date) {
  constexpr std::size_t kDosDateLength = 10;  // mm-dd-yyyy
  if (dos_date.size() != kDosDateLength) return dos_date;
  // The year is at 6, the month at 0 and the day at 3; the length is the only thing tested.
  return dos_date.substr(6, 4) + "-" + dos_date.substr(0, 2) + "-" + dos_date.substr(3, 2);
}

/// True for a byte that acts on a terminal instead of showing: the control
/// codes of 7 bits (line ends among them) and of 8 bits (0x9B is CSI).
bool IsControlByte(unsigned char byte) {
  return byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte < 0xa0);
}

/// "\xHH" for `byte`.
void AppendHexEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += UpperHexDigit(byte / 16);
  out += UpperHexDigit(byte % 16);
}

/// `event` on one line: every control byte, line ends included, written
/// "\xHH", so that one event is one line and nothing in it acts on the
/// terminal that shows the log.
std::string OneLine(std::string_view event) {
  std::string line;
  line.reserve(event.size());
  // Each run of bytes without a control byte goes in whole.
  while (!event.empty()) {
    const auto* const control = std::find_if(event.begin(), event.end(), [](char c) {
      return IsControlByte(static_cast<unsigned char>(c));
    });
    const auto plain = static_cast<std::size_t>(control - event.begin());
    line.append(event.substr(0, plain));
    if (plain == event.size()) break;
    AppendHexEscape(line, static_cast<unsigned char>(event[plain]));
    event.remove_prefix(plain + 1);
  }
  return line;
}

}  // namespace

void SysopLog::Configure(const std::optional<std::string>& setting, long process_id) {
  process_id_ = process_id;
  if (!setting || setting->empty()) {
    path_ = std::string(kDefaultPath);
  } else if (EqualIgnoringAsciiCase(*setting, kOffSetting)) {
    path_.clear();
  } else {
    path_ = *setting;
  }
}

void SysopLog::Write(std::string_view event) {
  if (path_.empty()) return;
  const std::string line = SortableDate(clock_.DateText()) + " " + clock_.TimeText() + " " +
                           std::string(kProgramName) + "[" + std::to_string(process_id_) +
                           "]: " + OneLine(event);
  const Status written = files_.AppendLine(path_, line);
  // Only the first failure is kept, though later events are still tried.
  if (!written.ok() && !write_failure_) write_failure_ = written.failure();
}

void SysopLog::NoteEndingError(std::string error) {
  // Written before the move, which leaves `error` without a dependable value.
  Write(error);
  ending_error_ = std::move(error);
}

void SysopLog::NoteWarning(std::string warning) {
  Write("warning: " + warning);
  warnings_.push_back("warning: " + std::move(warning));
}

std::string SysopLog::Report() const {
  std::string report;
  const std::string prefix = std::string(kProgramName) + ": ";
  if (ending_error_) report += prefix + OneLine(*ending_error_) + "\n";
  for (const std::string& warning : warnings_) report += prefix + OneLine(warning) + "\n";
  if (write_failure_) {
    report += prefix + "the log could not be written (the door went on without it): " +
              DescribeFailure(*write_failure_) + "\n";
  }
  return report;
}

std::string EscapeControlBytes(std::string_view text) { return OneLine(text); }

std::string LoggedName(std::string_view name_field) {
  // A record never given a name holds NULs where the blanks would be.
  while (!name_field.empty() && (name_field.back() == ' ' || name_field.back() == '\0')) {
    name_field.remove_suffix(1);
  }
  // Every backslash inside the quotes starts an escape, so a quote or a
  // backslash of the name can never end the field or forge another.
  std::string quoted = "\"";
  for (const char c : name_field) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (IsControlByte(byte)) {
      AppendHexEscape(quoted, byte);
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string LoggedPlace(const DoorState& state, std::string_view line_name) {
  constexpr int kLastComPort = 4;
  if (state.PortNumber == 0) return "at the local keyboard";
  if (!line_name.empty()) return "on " + std::string(line_name);
  if (state.PortNumber > 0 && state.PortNumber <= kLastComPort) {
    return "on COM" + std::to_string(state.PortNumber);
  }
  return "on port " + UpperHex(static_cast<std::uint16_t>(state.PortNumber));
}

}  // namespace quipwall
