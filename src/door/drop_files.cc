#include "door/drop_files.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/door_files.h"
#include "door/run_time_error.h"
#include "doorkit/door_clock.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "platform/ascii.h"
#include "platform/result.h"
#include "platform/rounding.h"
#include "platform/serial_kit.h"

namespace quipwall {
namespace {

// The run-time error BASIC raised when a value did not fit its variable.

constexpr double kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr double kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr double kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();

// DOOR32.SYS's kinds of connection, and the largest handle a descriptor
// number can be.
constexpr int kLocalConnection = 0;
constexpr int kSerialConnection = 1;
constexpr int kTelnetConnection = 2;
constexpr std::string_view kStdioLine = "stdio";

// A port to open for a line the board handed over when the set-up names
// none; the line itself comes from the drop file.
constexpr std::int16_t kHandedOverPort = 1;

/// The line's number as the door reads numbers: the leading decimal number,
/// rounded half to even (not yet fitted to any field).
double RoundedValue(std::string_view line) { return RoundHalfToEven(LeadingValue(line)); }

bool InRange(double value, double min, double max) { return value >= min && value <= max; }

/// The setting of a line a DOOR32.SYS hands over: the serial kit judges
/// the descriptor by what it is when it opens it (a socket, a terminal, or
/// no open descriptor at all, which leaves the standard streams).
std::string HandedOverSetting(double handle) {
  return "handed:" + std::to_string(static_cast<std::int32_t>(handle));
}

/// Where a drop file that says "local" (DOOR32.SYS comm type 0, port 0 in
/// DOOR.SYS or DORINFOn.DEF) puts its caller: on Linux a board writes
/// "local" for a native door whose caller is on its standard streams (some
/// always do); only where those cannot carry a caller is the caller the
/// sysop at the board's own keyboard.
std::optional<std::string> LocalConnectionLine(bool standard_streams_carry_caller) {
  if (standard_streams_carry_caller) return std::string(kStdioLine);
  return std::nullopt;
}

/// A name from a drop file as the door keeps it: nothing in it may reach a
/// later caller's terminal as a command. SFDOORS.DAT's names are
/// capitalised as they always were; the other boards' handles keep the
/// case the board wrote (callers know each other by them).
std::string CallerNameFrom(std::string_view line, bool keep_case) {
  const std::string kept = WithoutControlBytes(line);
  return keep_case ? TrimTrailingBlanks(kept) : ProperName(kept);
}

/// The first word of `line`, without the blanks around it.
std::string_view FirstWord(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first);
  return line.substr(0, line.find(' '));
}

bool StartsWithDigit(std::string_view text) { return !text.empty() && IsAsciiDigit(text.front()); }

bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && EqualIgnoringAsciiCase(text.substr(0, start.size()), start);
}

/// A port line from its number on: "COMn" or "COMn:" (COM in any case,
/// blanks before it) gives the text from n, any other line stays as it is.
std::string_view PortDigits(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  line.remove_prefix(first);
  if (line.size() >= 3 && EqualIgnoringAsciiCase(line.substr(0, 3), "COM")) line.remove_prefix(3);
  return line;
}

std::string_view WithoutSurroundingBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

/// One reading of a drop file: the caller so far, and the checks a taken
/// number goes through.
class Reading {
 public:
  Reading(Door& door, DropFileUse use, std::string_view path, bool keep_name_case)
      : door_(door), use_(use), path_(path), keep_name_case_(keep_name_case) {}

  bool ForVisit() const { return use_ == DropFileUse::kVisit; }
  bool StandardStreamsCarryCaller() const {
    return door_.kit.platform.serial.CallerOnStandardStreams();
  }
  std::string NameFrom(std::string_view line) const {
    return CallerNameFrom(line, keep_name_case_);
  }

  /// The line as a number for a 16-bit field.
  std::int16_t Int16Value(std::string_view line) {
    return static_cast<std::int16_t>(Fitted(RoundedValue(line), kInt16Min, kInt16Max));
  }

  /// The line's number for a field that holds only min..max.
  double ValueIn(std::string_view line, double min, double max) {
    return Fitted(RoundedValue(line), min, max);
  }

  /// The current minute plus the line's minutes, rounded as a whole, for
  /// the 32-bit end minute.
  std::int32_t EndMinuteAfter(std::string_view line) {
    const double sum = static_cast<double>(ClockMinutes(door_.kit)) + LeadingValue(line);
    return static_cast<std::int32_t>(Fitted(RoundHalfToEven(sum), kInt32Min, kInt32Max));
  }

  void TakeName(std::string_view line) {
    if (ForVisit()) caller.name = NameFrom(line);
  }
  /// A handle (alias): callers are known by it; a board without one
  /// leaves the real name.
  void TakeHandle(std::string_view line) {
    if (!NameFrom(line).empty()) TakeName(line);
  }
  void TakeMinutes(std::string_view line) {
    if (ForVisit()) caller.end_minute = EndMinuteAfter(line);
  }
  /// A line that says the file is not in the layout its name gives; the
  /// first such line is kept for the sysop's warning.
  void Mismatch(int number, std::string_view expected) {
    if (!mismatch) mismatch = "line " + std::to_string(number) + " is not " + std::string(expected);
  }
  void TakeSecurity(std::string_view line) {
    if (ForVisit()) caller.security = Int16Value(line);
  }
  /// A "COMn" line: port 0 is local, which on standard streams that can
  /// carry a caller is a caller there (LocalConnectionLine).
  void TakePortLine(std::string_view line) {
    if (Int16Value(PortDigits(line)) != 0) {
      caller.local = false;
      return;
    }
    caller.line = LocalConnectionLine(StandardStreamsCarryCaller());
    caller.local = !caller.line.has_value();
  }
  /// A graphics number: 0 plain text, any other ANSI.
  void TakeGraphicsNumber(std::string_view line) { caller.ansi = Int16Value(line) != 0; }

  DropFileCaller caller;
  /// What a format keeps between its lines.
  int comm_type = kLocalConnection;
  bool minutes_in_seconds = false;
  std::string first_name;
  /// Why the file does not look like its format; unset while it does.
  std::optional<std::string> mismatch;

 private:
  /// `value` when it lies in min..max. A value that does not fit is never
  /// clamped or wrapped into some other level: it fails the reading as an
  /// overflow did, and the armed trap ends the program.
  double Fitted(double value, double min, double max) {
    if (!InRange(value, min, max)) {
      // The run-time error BASIC raised when a value did not fit its variable.
      RunTimeFailure overflow;
      overflow.code = run_time_error::kOverflow;
      overflow.operation = "read";
      overflow.host_path = door_.kit.platform.files.HostPathText(path_);
      overflow.reason = "a number there does not fit its field";
      RaiseTrapped(door_, overflow);
      EndProgram(door_.kit);  // no retry can make the number fit
    }
    return value;
  }

  Door& door_;
  DropFileUse use_;
  std::string path_;
  bool keep_name_case_;
};

// SFDOORS.DAT: 2 name, 5 speed ("0" the board's console), 6 port, 7 minutes
// left, 10 "TRUE" for ANSI, 11 security. A visit reads 12 lines, the logon
// display 11, which tells a local logon by line 5's value alone.
void TakeSfDoorsLine(Reading& r, int number, const std::string& line) {
  switch (number) {
    case 2:
      r.TakeName(line);
      break;
    case 5:
      if (!r.ForVisit()) {
        r.caller.local = LeadingValue(line) == 0.0;
      } else if (line == "0") {
        r.caller.local = true;
      }
      break;
    case 6:
      if (r.ForVisit() && r.caller.local != true) r.caller.local = r.Int16Value(line) == 0;
      break;
    case 7:
      r.TakeMinutes(line);
      break;
    case 10:
      r.caller.ansi = line == "TRUE";
      if (!EqualIgnoringAsciiCase(line, "TRUE") && !EqualIgnoringAsciiCase(line, "FALSE")) {
        r.Mismatch(number, "TRUE or FALSE");
      }
      break;
    case 11:
      r.TakeSecurity(line);
      break;
    default:
      break;
  }
}

/// DOOR32.SYS's emulation: a number (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP,
/// 4 all), or the word some boards write instead ("ANSI", "ASCII").
void TakeEmulation(Reading& r, const std::string& line) {
  const std::string_view word = FirstWord(line);
  if (word.empty() || !IsAsciiLetter(word.front())) {
    r.TakeGraphicsNumber(line);
    return;
  }
  r.caller.ansi = !EqualIgnoringAsciiCase(word, "ASCII") && !EqualIgnoringAsciiCase(word, "TTY");
}

// DOOR32.SYS: 1 comm type (0 local, 1 serial, 2 telnet), 2 the handle of
// the open line, 4 the board's name and version, 6 real name, 7 handle
// (alias), 8 security, 9 minutes left (seconds from WWIV), 10 emulation.
void TakeDoor32Line(Reading& r, int number, const std::string& line) {
  switch (number) {
    case 1:
      if (!StartsWithDigit(FirstWord(line))) {
        r.Mismatch(number, "a kind of connection (0, 1 or 2)");
      }
      r.comm_type = static_cast<int>(r.ValueIn(line, kLocalConnection, kTelnetConnection));
      if (r.comm_type == kLocalConnection) {
        r.caller.line = LocalConnectionLine(r.StandardStreamsCarryCaller());
        r.caller.local = !r.caller.line.has_value();
      } else {
        r.caller.local = false;
      }
      break;
    case 2:
      if (r.comm_type != kLocalConnection) {
        r.caller.line = HandedOverSetting(r.ValueIn(line, kInt32Min, kInt32Max));
      }
      break;
    case 4:
      // WWIV writes the time left in seconds where the layout has minutes.
      r.minutes_in_seconds = StartsWithIgnoringCase(FirstWord(line), "WWIV");
      break;
    case 6:
      r.TakeName(line);
      break;
    case 7:
      r.TakeHandle(line);
      break;
    case 8:
      r.TakeSecurity(line);
      break;
    case 9:
      if (r.minutes_in_seconds && r.ForVisit()) {
        const double seconds = r.ValueIn(line, kInt32Min, kInt32Max);
        r.TakeMinutes(std::to_string(static_cast<std::int64_t>(seconds) / 60));
      } else {
        r.TakeMinutes(line);
      }
      break;
    case 10:
      TakeEmulation(r, line);
      break;
    default:
      break;
  }
}

// DOOR.SYS: 1 "COMn:" (COM0: local), 10 the caller's real name, 15
// security, 19 minutes left, 20 graphics ("GR" ANSI, "NG" or "7E" plain);
// the 52-line form has the handle (alias) on line 36. The 31-line form and
// the 52-line form agree on the others.
void TakeDoorSysLine(Reading& r, int number, const std::string& line) {
  switch (number) {
    case 1:
      if (!StartsWithIgnoringCase(WithoutSurroundingBlanks(line), "COM")) {
        r.Mismatch(number, "a port (COMn:)");
      }
      r.TakePortLine(line);
      break;
    case 10:
      r.TakeName(line);
      break;
    case 15:
      r.TakeSecurity(line);
      break;
    case 19:
      r.TakeMinutes(line);
      break;
    case 20: {
      const std::string_view graphics = WithoutSurroundingBlanks(line);
      r.caller.ansi = EqualIgnoringAsciiCase(graphics, "GR");
      if (!r.caller.ansi.value() && !EqualIgnoringAsciiCase(graphics, "NG") &&
          !EqualIgnoringAsciiCase(graphics, "7E")) {
        r.Mismatch(number, "a graphics mode (GR, NG or 7E)");
      }
      break;
    }
    case 36:
      r.TakeHandle(line);
      break;
    default:
      break;
  }
}

// DORINFOn.DEF: 4 "COMn" (COM0 local), 7 first name, 8 last name,
// 10 graphics (0 plain, 1 ANSI, 2 Avatar ...), 11 security, 12 minutes left.
void TakeDorInfoLine(Reading& r, int number, const std::string& line) {
  switch (number) {
    case 4:
      if (!StartsWithIgnoringCase(WithoutSurroundingBlanks(line), "COM") &&
          !StartsWithDigit(WithoutSurroundingBlanks(line))) {
        r.Mismatch(number, "a port (COMn)");
      }
      r.TakePortLine(line);
      break;
    case 7:
      r.first_name = line;
      r.TakeName(line);
      break;
    case 8:
      r.TakeName(r.first_name + " " + line);
      break;
    case 10:
      r.TakeGraphicsNumber(line);
      break;
    case 11:
      r.TakeSecurity(line);
      break;
    case 12:
      r.TakeMinutes(line);
      break;
    default:
      break;
  }
}

struct FormatReader {
  /// The last line read; the door reads no further.
  int last_line;
  void (*take)(Reading& reading, int number, const std::string& line);
};

FormatReader ReaderFor(DropFileFormat format, DropFileUse use) {
  switch (format) {
    case DropFileFormat::kDoor32:
      return {10, TakeDoor32Line};
    case DropFileFormat::kDoorSys:
      return {use == DropFileUse::kVisit ? 36 : 20, TakeDoorSysLine};
    case DropFileFormat::kDorInfo:
      return {12, TakeDorInfoLine};
    case DropFileFormat::kSfDoors:
      break;
  }
  return {use == DropFileUse::kVisit ? 12 : 11, TakeSfDoorsLine};
}

std::string_view FormatName(DropFileFormat format) {
  switch (format) {
    case DropFileFormat::kDoor32:
      return "a DOOR32.SYS";
    case DropFileFormat::kDoorSys:
      return "a DOOR.SYS";
    case DropFileFormat::kDorInfo:
      return "a DORINFOn.DEF";
    case DropFileFormat::kSfDoors:
      break;
  }
  return "an SFDOORS.DAT";
}

std::string_view FileNameOf(std::string_view dos_path) {
  const std::size_t separator = dos_path.find_last_of("\\/:");
  return separator == std::string_view::npos ? dos_path : dos_path.substr(separator + 1);
}

bool IsDorInfoName(std::string_view name) {
  constexpr std::string_view kStart = "DORINFO";
  constexpr std::string_view kEnd = ".DEF";
  if (name.size() < kStart.size() + kEnd.size()) return false;
  if (!EqualIgnoringAsciiCase(name.substr(0, kStart.size()), kStart)) return false;
  if (!EqualIgnoringAsciiCase(name.substr(name.size() - kEnd.size()), kEnd)) return false;
  const std::string_view node =
      name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
  return std::ranges::all_of(node, [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
}

/// The lines a look before the door read, then the rest of the file: the
/// file read once, from its first line, by whoever reads it next.
class ReadAheadText : public TextReader {
 public:
  ReadAheadText(std::vector<std::string> ahead, std::unique_ptr<TextReader> rest)
      : ahead_(std::move(ahead)), rest_(std::move(rest)) {}

  Result<std::optional<std::string>> NextLine() override {
    if (next_ < ahead_.size()) return std::optional<std::string>(ahead_[next_++]);
    return rest_->NextLine();
  }

 private:
  std::vector<std::string> ahead_;
  std::size_t next_ = 0;
  std::unique_ptr<TextReader> rest_;
};

}  // namespace

std::unique_ptr<TextReader> FoundDropFile::TakeIfAt(std::string_view dos_path) {
  std::unique_ptr<TextReader> taken = std::move(opened);
  if (path != dos_path) taken.reset();
  return taken;
}

DropFileFormat DropFileFormatOf(std::string_view dos_path) {
  const std::string_view name = FileNameOf(dos_path);
  if (EqualIgnoringAsciiCase(name, "DOOR32.SYS")) return DropFileFormat::kDoor32;
  if (EqualIgnoringAsciiCase(name, "DOOR.SYS")) return DropFileFormat::kDoorSys;
  if (IsDorInfoName(name)) return DropFileFormat::kDorInfo;
  return DropFileFormat::kSfDoors;
}

DropFileCaller ReadDropFile(Door& door, std::string_view dos_path, DropFileUse use) {
  return ReadDropFile(door, dos_path, use, nullptr);
}

DropFileCaller ReadDropFile(Door& door, std::string_view dos_path, DropFileUse use,
                            std::unique_ptr<TextReader> opened) {
  const DropFileFormat kind = DropFileFormatOf(dos_path);
  const FormatReader format = ReaderFor(kind, use);
  Reading reading(door, use, dos_path, kind != DropFileFormat::kSfDoors);
  std::unique_ptr<TextReader> reader =
      opened ? std::move(opened) : OpenTextReaderTrapped(door, dos_path);
  for (int number = 1; number <= format.last_line; ++number) {
    const std::optional<std::string> line = NextLineTrapped(door, *reader);
    if (!line) break;
    format.take(reading, number, *line);
  }
  if (reading.mismatch) {
    // The door goes on with what it read, as it always has; the sysop
    // learns that the board writes another kind of file under this name.
    door.log.NoteWarning("the drop file " + door.kit.platform.files.HostPathText(dos_path) +
                         " does not look like " + std::string(FormatName(kind)) + ": " +
                         *reading.mismatch + "; the board may write another kind of file");
  }
  return reading.caller;
}

std::string LogonDropFilePath(DosFiles& files, std::string_view root) {
  return FindLogonDropFile(files, root).path;
}

FoundDropFile FindLogonDropFile(DosFiles& files, std::string_view root) {
  constexpr std::array<std::string_view, 4> kNames = {"SFDOORS.DAT", "DOOR32.SYS", "DOOR.SYS",
                                                      "DORINFO1.DEF"};
  for (const std::string_view name : kNames) {
    std::string path = std::string(root) + std::string(name);
    Result<std::unique_ptr<TextReader>> opened = files.OpenTextReader(path);
    if (opened.ok()) return {std::move(path), std::move(opened).value()};
    if (opened.error() != run_time_error::kFileNotFound) return {std::move(path), nullptr};
  }
  return {std::string(root) + std::string(kNames.front()), nullptr};
}

std::optional<std::string> Door32LineSetting(std::string_view comm_type_line,
                                             std::optional<std::string_view> handle_line,
                                             bool standard_streams_carry_caller) {
  const double comm_type = RoundedValue(comm_type_line);
  if (comm_type == kLocalConnection) return LocalConnectionLine(standard_streams_carry_caller);
  if (!InRange(comm_type, kSerialConnection, kTelnetConnection) || !handle_line) {
    return std::nullopt;
  }
  const double handle = RoundedValue(*handle_line);
  if (!InRange(handle, kInt32Min, kInt32Max)) return std::nullopt;
  return HandedOverSetting(handle);
}

std::optional<std::string> DropFileLineSetting(DosFiles& files, std::string_view dos_path,
                                               bool standard_streams_carry_caller) {
  return LookAtDropFile(files, FoundDropFile{std::string(dos_path), nullptr},
                        standard_streams_carry_caller)
      .line;
}

DropFileLook LookAtDropFile(DosFiles& files, FoundDropFile found,
                            bool standard_streams_carry_caller) {
  const DropFileFormat format = DropFileFormatOf(found.path);
  if (format == DropFileFormat::kSfDoors) return {std::nullopt, std::move(found)};
  if (!found.opened) {
    Result<std::unique_ptr<TextReader>> opened = files.OpenTextReader(found.path);
    if (!opened.ok()) return {std::nullopt, {std::move(found.path), nullptr}};
    found.opened = std::move(opened).value();
  }
  // DOOR32.SYS: comm type and handle; DOOR.SYS: the port on line 1;
  // DORINFOn.DEF: the port on line 4.
  const std::size_t wanted = format == DropFileFormat::kDoor32    ? 2
                             : format == DropFileFormat::kDoorSys ? 1
                                                                  : 4;
  std::vector<std::string> lines;
  bool failed = false;
  while (lines.size() < wanted) {
    const Result<std::optional<std::string>> line = found.opened->NextLine();
    failed = !line.ok();
    if (failed || !line.value()) break;
    lines.push_back(*line.value());
  }
  std::optional<std::string> setting;
  if (format == DropFileFormat::kDoor32) {
    if (!lines.empty()) {
      std::optional<std::string_view> handle;
      if (lines.size() > 1) handle = lines[1];
      setting = Door32LineSetting(lines[0], handle, standard_streams_carry_caller);
    }
  } else if (lines.size() == wanted && RoundedValue(PortDigits(lines.back())) == 0) {
    setting = LocalConnectionLine(standard_streams_carry_caller);
  }
  // A reading that failed is left for the door's own, which opens the file
  // afresh and meets the failure under its trap.
  if (failed) return {std::move(setting), {std::move(found.path), nullptr}};
  found.opened = std::make_unique<ReadAheadText>(std::move(lines), std::move(found.opened));
  return {std::move(setting), std::move(found)};
}

void TakeHandedOverLine(Door& door, const DropFileCaller& caller) {
  if (!caller.line) return;
  door.kit.platform.serial.UseLine(*caller.line);
  DoorState& state = door.kit.state;
  if (state.PortNumber == 0) state.PortNumber = kHandedOverPort;
}

}  // namespace quipwall
