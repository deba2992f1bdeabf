// The drop-file sign-on over any drop file: either raw bytes, or lines the
// input chooses with the line ends, the final line end and a Ctrl-Z tail
// it chooses, so the values the sign-on must leave can be worked out.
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

/// The paths a case may name: the drop file, and ways of missing it.
constexpr std::array<std::string_view, 5> kPaths{{
    "C:\\SF\\SFDOORS.DAT",
    "C:\\SF\\SFDOORS.DAT",
    "C:\\SF\\NOSUCH.DAT",
    "C:\\NOWHERE\\SFDOORS.DAT",
    "C:\\SF\\",
}};
constexpr std::size_t kMaxLines = 14;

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
  std::filesystem::path DropFile() const { return folder.path() / "SF" / "SFDOORS.DAT"; }
  std::string DropFileBytes() const { return folder.ReadFile("SF/SFDOORS.DAT"); }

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
  std::int16_t security = 0;
  std::int16_t ansi = 1;
  std::int32_t end_minute = 0;
};

std::optional<Expected> Expect(const std::vector<std::string>& lines, std::int16_t comm_port,
                               std::int16_t door_minutes, std::int32_t now) {
  auto line = [&lines](std::size_t number) -> const std::string* {
    return number <= lines.size() ? &lines[number - 1] : nullptr;
  };
  Expected expected;
  std::int64_t port = comm_port;
  const bool local = line(5) != nullptr && *line(5) == "0";
  if (local) port = 0;
  if (!local && line(6) != nullptr) {
    const std::optional<std::int64_t> value = PlainNumber(*line(6));
    if (!value) return std::nullopt;
    if (*value > 32767) expected.ends = true;
    port = *value;
  }
  std::int64_t end_minute = now + 30;
  if (line(7) != nullptr) {
    const std::optional<std::int64_t> value = PlainNumber(*line(7));
    if (!value) return std::nullopt;
    end_minute = now + *value;
  }
  if (line(10) != nullptr) expected.ansi = *line(10) == "TRUE" ? 1 : 0;
  if (line(11) != nullptr) {
    const std::optional<std::int64_t> value = PlainNumber(*line(11));
    if (!value) return std::nullopt;
    if (*value > 32767) expected.ends = true;
    expected.security = static_cast<std::int16_t>(*value);
  }
  expected.port = port != 0 ? comm_port : 0;
  if (door_minutes != 0 && end_minute - now > door_minutes) end_minute = now + door_minutes;
  expected.end_minute = static_cast<std::int32_t>(end_minute);
  return expected;
}

void RunCase(FuzzInput& input) {
  const std::uint8_t modes = input.Byte();
  const std::string_view path = kPaths[modes % kPaths.size()];
  const bool found = modes % kPaths.size() < 2;
  const bool raw = (modes & 0x80) != 0;
  const auto comm_port = static_cast<std::int16_t>(input.Word());
  const auto door_minutes = static_cast<std::int16_t>(input.Word());
  const DropFile drop = ReadDropFile(input, raw);

  Board& board = TheBoard();
  {
    std::FILE* file = std::fopen(board.DropFile().c_str(), "wb");
    Check(file != nullptr, "the board's drop file can be written");
    std::fwrite(drop.bytes.data(), 1, drop.bytes.size(), file);
    std::fclose(file);
  }

  testing::FakePlatform fakes(board.files);
  fakes.key_wait.max_waits = 0;  // the sign-on never waits
  Door door(fakes.platform());
  DoorInit(door.kit);
  door.config.CommPort = comm_port;
  door.config.DoorMinutes = door_minutes;
  door.kit.state.PortNumber = comm_port;
  const std::int32_t now = ClockMinutes(door.kit);

  bool ended = false;
  std::string name;
  try {
    name = DropFileSignOn(door, path);
  } catch (const ProgramEnd&) {
    ended = true;
  }

  const DoorState& state = door.kit.state;
  if (ended) {
    Check(fakes.console.printed.find(kDropFileMissingText) != std::string::npos,
          "a drop file that cannot be read ends with the drop-file trap's two lines");
  } else {
    Check(found, "a missing drop file ends the program");
    Check(state.PortNumber == 0 || state.PortNumber == comm_port,
          "the port is the set-up's or none");
    Check(state.AnsiMode == state.ColorMode && (state.AnsiMode == 0 || state.AnsiMode == 1),
          "ANSI and colour are both on or both off");
    Check(name.empty() || name.back() != ' ', "the name has no trailing blank");
  }
  Check(fakes.serial.open_calls == 0 && fakes.serial.sent.empty(),
        "the sign-on never touches the serial port");
  Check(board.DropFileBytes() == drop.bytes, "the drop file is only read");
  Check(std::filesystem::is_empty(board.folder.path() / "DOOR"),
        "the sign-on makes no file of its own");
  if (found && drop.lines) {
    if (const std::optional<Expected> expected =
            Expect(*drop.lines, comm_port, door_minutes, now)) {
      Check(ended == expected->ends, "only a number too large for its field ends the sign-on");
      if (!ended) {
        Check(state.PortNumber == expected->port, "the port follows lines 5 and 6");
        Check(door.visit.CallerSecurity == expected->security, "the security is line 11");
        Check(state.AnsiMode == expected->ansi, "ANSI follows line 10");
        Check(state.EndMinute == expected->end_minute,
              "the end minute is line 7 held to the door's limit");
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
