// The drop-file sign-on, and the logon display's reading, over any drop
// file of each format the door reads (chosen by its name): either raw
// bytes, or lines the input chooses with the line ends, the final line end
// and a Ctrl-Z tail it chooses, so the values the sign-on must leave can be
// worked out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/drop_files.h"
#include "door/error_traps.h"
#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "fuzz/fuzz_input.h"
#include "platform/linux_dos_files.h"
#include "visit/sign_on.h"

namespace quipwall::fuzz {
namespace {

constexpr std::string_view kDropFileMissingText =
    "Could not find SFDOORS.DAT, SFFILE.DAT, SFMAIN.DAT, or SFMESS.DAT\r\nhalting program...";

/// The paths a case may name, and the board's file the drop file is
/// written to: each format's file, and ways of missing it.
struct DropPath {
  std::string_view dos_path;
  std::string_view file;  // in the board's SF folder
  bool found;
};
constexpr std::array<DropPath, 8> kPaths{{
    {"C:\\SF\\SFDOORS.DAT", "SFDOORS.DAT", true},
    {"C:\\SF\\DOOR32.SYS", "door32.sys", true},
    {"C:\\SF\\DOOR.SYS", "door.sys", true},
    {"C:\\SF\\DORINFO1.DEF", "DORINFO1.DEF", true},
    {"C:\\SF\\DORINFO7.DEF", "dorinfo7.def", true},
    {"C:\\SF\\NOSUCH.DAT", "SFDOORS.DAT", false},
    {"C:\\NOWHERE\\DOOR32.SYS", "DOOR32.SYS", false},
    {"C:\\SF\\", "SFDOORS.DAT", false},
}};
constexpr std::size_t kMaxLines = 24;

/// The temporary board, made once per process: drive C is its folder.
struct Board {
  Board() : files(Drives(folder.path()), folder.path() / "DOOR") {
    std::filesystem::create_directories(folder.path() / "DOOR");
    std::filesystem::create_directories(folder.path() / "SF");
  }
  static DriveMap Drives(const std::filesystem::path& root) {
    DriveMap drives;
    drives.Set('C', root);
    return drives;
  }
  /// Writes the case's drop file as the only file in SF.
  void WriteDropFile(std::string_view file, const std::string& bytes) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "SF")) {
      std::filesystem::remove_all(entry.path());
    }
    std::FILE* out = std::fopen((folder.path() / "SF" / file).c_str(), "wb");
    Check(out != nullptr, "the board's drop file can be written");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  std::string DropFileBytes(std::string_view file) const {
    return folder.ReadFile(std::filesystem::path("SF") / file);
  }

  testing::ScopedTempDir folder;
  LinuxDosFiles files;
};

Board& TheBoard() {
  static Board board;
  return board;
}

/// The drop file as written, and its lines as the door must read them when
/// the input chose them (nullopt for raw bytes).
struct DropFile {
  std::string bytes;
  std::optional<std::vector<std::string>> lines;
};

std::string WithoutLineEnds(std::string line) {
  for (char& c : line) {
    if (c == '\r' || c == '\n' || c == '\x1a') c = '.';
  }
  return line;
}

DropFile ReadDropFile(FuzzInput& input, bool raw) {
  DropFile drop;
  if (raw) {
    drop.bytes = input.Rest();
    return drop;
  }
  const std::uint8_t shape = input.Byte();
  static constexpr std::array<std::string_view, 3> kLineEnds{{"\r\n", "\n", "\r"}};
  const std::string_view line_end = kLineEnds[shape % 3];
  const bool final_line_end = (shape & 4) != 0;
  const bool ctrl_z_tail = (shape & 8) != 0;
  std::vector<std::string> lines;
  const std::size_t count = input.Byte() % (kMaxLines + 1);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(WithoutLineEnds(input.ShortText()));
  // An empty last line with no line end after it is no line at all.
  while (!final_line_end && !lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    drop.bytes += lines[i];
    if (i + 1 < lines.size() || final_line_end) drop.bytes += line_end;
  }
  if (ctrl_z_tail) drop.bytes += "\x1a" + input.Rest();
  drop.lines = std::move(lines);
  return drop;
}

/// A line of digits only: its value, which any reading of numbers agrees on.
std::optional<std::int64_t> PlainNumber(const std::string& line) {
  if (line.empty() || line.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

/// What the sign-on must leave for a drop file of known lines, when the
/// lines it reads as numbers are plain enough to work it out.
struct Expected {
  bool ends = false;
  std::int16_t port = 0;
  std::string used_line;
  std::int16_t security = 0;
  std::int16_t ansi = 1;
  std::int32_t end_minute = 0;
};

/// A drop file's lines as the model reads them: line `number` (from 1), or
/// null past the end.
class Lines {
 public:
  explicit Lines(const std::vector<std::string>& lines) : lines_(lines) {}
  const std::string* operator()(std::size_t number) const {
    return number <= lines_.size() ? &lines_[number - 1] : nullptr;
  }

 private:
  const std::vector<std::string>& lines_;
};

/// What the model worked out so far; nullopt fields are the start-up's.
struct Model {
  bool ends = false;
  std::optional<bool> local;
  std::string used_line;
  std::optional<std::int64_t> minutes;
  std::optional<bool> ansi;
  std::optional<std::int64_t> security;
};

/// A 16-bit field's plain number; false when the model cannot tell.
bool Take16(const std::string* line, std::optional<std::int64_t>& into, bool& ends) {
  if (line == nullptr) return true;
  const std::optional<std::int64_t> value = PlainNumber(*line);
  if (!value) return false;
  if (*value > 32767) ends = true;
  into = *value;
  return true;
}

/// "COMn" or "COMn:" with n plain digits: whether n is 0.
bool TakePort(const std::string* line, Model& model) {
  if (line == nullptr) return true;
  if (line->substr(0, 3) != "COM") return false;
  std::string digits = line->substr(3);
  if (!digits.empty() && digits.back() == ':') digits.pop_back();
  std::optional<std::int64_t> port;
  if (!Take16(&digits, port, model.ends)) return false;
  model.local = *port == 0;
  return true;
}

bool ModelSfDoors(const Lines& line, Model& model) {
  if (line(5) != nullptr && *line(5) == "0") model.local = true;
  if (model.local != true && line(6) != nullptr) {
    std::optional<std::int64_t> port;
    if (!Take16(line(6), port, model.ends)) return false;
    model.local = *port == 0;
  }
  if (line(7) != nullptr) {
    model.minutes = PlainNumber(*line(7));
    if (!model.minutes) return false;
  }
  if (line(10) != nullptr) model.ansi = *line(10) == "TRUE";
  return Take16(line(11), model.security, model.ends);
}

bool ModelDoor32(const Lines& line, Model& model) {
  if (line(1) != nullptr) {
    const std::optional<std::int64_t> comm_type = PlainNumber(*line(1));
    if (!comm_type) return false;
    if (*comm_type > 2) model.ends = true;
    model.local = *comm_type == 0;
    if (*comm_type == 1 || *comm_type == 2) {
      if (line(2) != nullptr) {
        const std::optional<std::int64_t> handle = PlainNumber(*line(2));
        if (!handle) return false;
        model.used_line = "handed:" + std::to_string(*handle);
      }
    }
  }
  // A board that names itself WWIV writes the time left in seconds.
  if (line(4) != nullptr) {
    std::string board = *line(4);
    for (char& c : board) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (board.find("WWIV") != std::string::npos) return false;
  }
  if (!Take16(line(8), model.security, model.ends)) return false;
  if (line(9) != nullptr) {
    model.minutes = PlainNumber(*line(9));
    if (!model.minutes) return false;
  }
  std::optional<std::int64_t> emulation;
  if (!Take16(line(10), emulation, model.ends)) return false;
  if (emulation) model.ansi = *emulation != 0;
  return true;
}

bool ModelDoorSys(const Lines& line, Model& model) {
  if (!TakePort(line(1), model) || !Take16(line(15), model.security, model.ends)) return false;
  if (line(19) != nullptr) {
    model.minutes = PlainNumber(*line(19));
    if (!model.minutes) return false;
  }
  if (line(20) != nullptr) {
    // "GR" in either case, blanks around it or not.
    std::string graphics = *line(20);
    while (!graphics.empty() && graphics.back() == ' ') graphics.pop_back();
    while (!graphics.empty() && graphics.front() == ' ') graphics.erase(0, 1);
    for (char& c : graphics) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    model.ansi = graphics == "GR";
  }
  return true;
}

bool ModelDorInfo(const Lines& line, Model& model) {
  if (!TakePort(line(4), model) || !Take16(line(11), model.security, model.ends)) return false;
  std::optional<std::int64_t> graphics;
  if (!Take16(line(10), graphics, model.ends)) return false;
  if (graphics) model.ansi = *graphics != 0;
  if (line(12) != nullptr) {
    model.minutes = PlainNumber(*line(12));
    if (!model.minutes) return false;
  }
  return true;
}

std::optional<Expected> Expect(std::string_view file, const std::vector<std::string>& lines,
                               std::int16_t comm_port, std::int16_t door_minutes,
                               std::int32_t now) {
  const Lines line(lines);
  Model model;
  bool known = false;
  switch (DropFileFormatOf(file)) {
    case DropFileFormat::kSfDoors:
      known = ModelSfDoors(line, model);
      break;
    case DropFileFormat::kDoor32:
      known = ModelDoor32(line, model);
      break;
    case DropFileFormat::kDoorSys:
      known = ModelDoorSys(line, model);
      break;
    case DropFileFormat::kDorInfo:
      known = ModelDorInfo(line, model);
      break;
  }
  if (!known) return std::nullopt;
  Expected expected;
  expected.ends = model.ends;
  expected.port = model.local == true ? 0 : comm_port;
  if (!model.used_line.empty()) {
    expected.used_line = model.used_line;
    if (expected.port == 0) expected.port = 1;
  }
  expected.security = static_cast<std::int16_t>(model.security.value_or(0));
  expected.ansi = model.ansi.value_or(true) ? 1 : 0;
  std::int64_t end_minute = now + model.minutes.value_or(30);
  if (door_minutes != 0 && end_minute - now > door_minutes) end_minute = now + door_minutes;
  expected.end_minute = static_cast<std::int32_t>(end_minute);
  return expected;
}

/// True when no byte of `text` would act on a terminal.
bool CarriesNoControlByte(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

/// The logon display's reading of the case's file: only the connection
/// and the terminal, and a line handed over only by a DOOR32.SYS.
void CheckLogonReading(Door& door, const DropPath& path) {
  std::optional<DropFileCaller> caller;
  {
    const TrapGuard trap(door.traps,
                         [&door](const RunTimeFailure&) -> TrapAction { EndProgram(door.kit); });
    try {
      caller = ReadDropFile(door, path.dos_path, DropFileUse::kLogonDisplay);
    } catch (const ProgramEnd&) {
    }
  }
  if (!caller) return;
  Check(path.found, "a missing drop file ends the logon display");
  Check(!caller->name && !caller->security && !caller->end_minute,
        "the logon display takes only the connection and the terminal");
  Check(!caller->line || DropFileFormatOf(path.dos_path) == DropFileFormat::kDoor32,
        "only a DOOR32.SYS hands a line over");
  Check(!caller->line || caller->local == false, "a caller on a handed-over line is remote");
}

void RunCase(FuzzInput& input) {
  const std::uint8_t modes = input.Byte();
  const DropPath& path = kPaths[modes % kPaths.size()];
  const bool logon = (modes & 0x40) != 0;
  const bool raw = (modes & 0x80) != 0;
  const auto comm_port = static_cast<std::int16_t>(input.Word());
  const auto door_minutes = static_cast<std::int16_t>(input.Word());
  const DropFile drop = ReadDropFile(input, raw);

  Board& board = TheBoard();
  board.WriteDropFile(path.file, drop.bytes);

  testing::FakePlatform fakes(board.files);
  fakes.key_wait.max_waits = 0;  // the sign-on never waits
  Door door(fakes.platform());
  DoorInit(door.kit);
  door.config.CommPort = comm_port;
  door.config.DoorMinutes = door_minutes;
  door.kit.state.PortNumber = comm_port;
  const std::int32_t now = ClockMinutes(door.kit);

  if (logon) {
    CheckLogonReading(door, path);
    Check(board.DropFileBytes(path.file) == drop.bytes, "the drop file is only read");
    return;
  }

  VisitState visit;
  bool ended = false;
  std::string name;
  try {
    name = DropFileSignOn(door, visit, path.dos_path);
  } catch (const ProgramEnd&) {
    ended = true;
  }

  const DoorState& state = door.kit.state;
  if (ended) {
    Check(fakes.console.printed.find(kDropFileMissingText) != std::string::npos,
          "a drop file that cannot be read ends with the drop-file trap's two lines");
  } else {
    Check(path.found, "a missing drop file ends the program");
    Check(state.PortNumber == 0 || state.PortNumber == comm_port ||
              (!fakes.serial.used_line.empty() && comm_port == 0 && state.PortNumber == 1),
          "the port is the set-up's or none, or one to open a handed-over line on");
    Check(fakes.serial.used_line.empty() || state.PortNumber != 0, "a handed-over line is opened");
    Check(state.AnsiMode == state.ColorMode && (state.AnsiMode == 0 || state.AnsiMode == 1),
          "ANSI and colour are both on or both off");
    Check(name.empty() || name.back() != ' ', "the name has no trailing blank");
    Check(CarriesNoControlByte(name), "the name carries no control byte");
  }
  Check(fakes.serial.open_calls == 0 && fakes.serial.sent.empty(),
        "the sign-on never touches the serial port");
  Check(board.DropFileBytes(path.file) == drop.bytes, "the drop file is only read");
  Check(std::filesystem::is_empty(board.folder.path() / "DOOR"),
        "the sign-on makes no file of its own");
  if (path.found && drop.lines) {
    if (const std::optional<Expected> expected =
            Expect(path.dos_path, *drop.lines, comm_port, door_minutes, now)) {
      Check(ended == expected->ends, "only a number too large for its field ends the sign-on");
      if (!ended) {
        Check(state.PortNumber == expected->port, "the port follows the connection lines");
        Check(fakes.serial.used_line == expected->used_line,
              "the line handed over is the DOOR32.SYS's handle");
        Check(visit.CallerSecurity == expected->security, "the security is its line's");
        Check(state.AnsiMode == expected->ansi, "ANSI follows its line");
        Check(state.EndMinute == expected->end_minute,
              "the end minute is the minutes left held to the door's limit");
      }
    }
  }
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
