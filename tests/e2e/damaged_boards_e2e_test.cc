#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_support.h"

// Boards whose files were damaged, cut short or written by something
// hostile, each started as a board starts the door (a visit on the drop
// file, or the logon display) with a caller who types a few keys and hangs
// up. Whatever the files hold, the door ends by itself, never by a signal,
// and a sanitizer build reports nothing.
//
// The test command runs a fixed set of cases; scripts/long_runs.sh damaged
// runs many more from random seeds and prints each seed.
namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDefaultSeed = 20261224;
constexpr int kDefaultCases = 48;
// Cases started at once: the doors mostly wait on their callers, so a few
// run side by side without crowding the machine.
constexpr int kCasesAtOnce = 16;

std::uint32_t SeedFromEnvironment() {
  const char* seed = std::getenv("QUIPWALL_DAMAGED_SEED");
  return seed != nullptr ? static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10))
                         : kDefaultSeed;
}

int CasesFromEnvironment() {
  const char* cases = std::getenv("QUIPWALL_DAMAGED_CASES");
  return cases != nullptr ? std::atoi(cases) : kDefaultCases;
}

/// Makes the files of one damaged board from a seed.
class Damage {
 public:
  explicit Damage(std::uint32_t seed) : random_(seed) {}

  int Below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
  bool OneIn(int chance) { return Below(chance) == 0; }

  std::string RandomBytes(int length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes.push_back(static_cast<char>(Below(256)));
    return bytes;
  }

  /// A number as a hostile drop file might spell it.
  std::string HostileNumber() {
    static const char* const kNumbers[] = {
        "0",     "-1",      "32767", "32768", "-32769", "99999999999999999999",
        "1e308", "1E999",   "&H7F",  "1D2",   " 12 ",   "",
        "12abc", "\x1b[6n", "-0",    "65535"};
    return kNumbers[Below(static_cast<int>(std::size(kNumbers)))];
  }

  /// Changes `bytes` in one of several ways, or leaves them.
  std::string Mangle(std::string bytes) {
    switch (Below(7)) {
      case 0:
        return bytes;
      case 1:
        bytes.resize(static_cast<std::size_t>(Below(static_cast<int>(bytes.size()) + 1)));
        return bytes;
      case 2:
        for (int flips = Below(8) + 1; flips > 0 && !bytes.empty(); --flips) {
          bytes[static_cast<std::size_t>(Below(static_cast<int>(bytes.size())))] =
              static_cast<char>(Below(256));
        }
        return bytes;
      case 3:
        return bytes + RandomBytes(Below(400));
      case 4:
        return RandomBytes(Below(600));
      case 5:
        return std::string();
      default:
        return bytes.substr(0, bytes.size() / 2) +
               std::string(static_cast<std::size_t>(Below(5000)), static_cast<char>(Below(256)));
    }
  }

  /// A record that mostly keeps its signature, so the door goes past its
  /// start-up checks and meets the damaged values themselves.
  std::string MangleRecord(std::string bytes) {
    const int fate = Below(10);
    if (fate < 3) return bytes;
    if (fate == 9) return Mangle(std::move(bytes));
    constexpr std::size_t kSignatureBytes = 6;
    for (int flips = Below(6) + 1; flips > 0 && bytes.size() > kSignatureBytes; --flips) {
      const int at = static_cast<int>(kSignatureBytes) +
                     Below(static_cast<int>(bytes.size() - kSignatureBytes));
      bytes[static_cast<std::size_t>(at)] = static_cast<char>(Below(256));
    }
    if (OneIn(4)) bytes.resize(kSignatureBytes + static_cast<std::size_t>(Below(40)));
    return bytes;
  }

  std::string DropFile() {
    DropFileFields fields;
    if (OneIn(3)) fields.caller_name = RandomBytes(Below(60));
    if (OneIn(3)) fields.speed = HostileNumber();
    if (OneIn(3)) fields.port = HostileNumber();
    if (OneIn(3)) fields.minutes_left = HostileNumber();
    if (OneIn(4)) fields.ansi = OneIn(2) ? "FALSE" : RandomBytes(Below(8));
    if (OneIn(3)) fields.security = HostileNumber();
    return Mangle(DropFileBytes(fields));
  }

  std::string Keys() {
    static const char kUseful[] = "PENTCQYyNn123SQ \r\x1b\x7f\x08";
    std::string keys;
    for (int count = Below(40); count > 0; --count) {
      keys.push_back(OneIn(4) ? static_cast<char>(Below(256))
                              : kUseful[Below(static_cast<int>(sizeof kUseful) - 1)]);
    }
    return keys;
  }

 private:
  std::mt19937 random_;
};

/// One board laid out and one door started on it.
struct Case {
  std::uint32_t seed = 0;
  std::unique_ptr<BoardFolder> board;
  std::unique_ptr<DoorProcess> door;
  std::string keys;
};

/// Lays the board of `seed`: each of the door's and the host's files whole,
/// damaged, missing, or a folder in a file's place.
Case StartCase(std::uint32_t seed) {
  Damage damage(seed);
  Case one;
  one.seed = seed;
  one.board = std::make_unique<BoardFolder>();
  BoardFolder& board = *one.board;

  SetupFields setup;
  setup.local_display_on = static_cast<std::int16_t>(damage.Below(2));
  setup.lines_per_post = static_cast<std::int16_t>(damage.Below(40) - 5);
  setup.read_limit = static_cast<std::int16_t>(damage.Below(20) - 3);
  const struct {
    fs::path path;
    std::string bytes;
  } files[] = {
      {board.Path("DOOR/SFQUIPWL.CFG"), damage.MangleRecord(SetupRecordBytes(setup))},
      {board.Path("DOOR/SFQUIPWL.DAT"),
       damage.MangleRecord(PostRecordBytes(static_cast<std::int16_t>(damage.Below(3) - 1),
                                           static_cast<std::int16_t>(damage.Below(12) - 2),
                                           damage.RandomBytes(damage.Below(34))))},
      {board.Path("DOOR/SFQUIPWL.TXT"), damage.Mangle(CrLfText({"A post", "~cin colour~"}))},
      {board.Path("DOOR/SFQUIPWL.DFT"), damage.Mangle(CrLfText({"The default message"}))},
      {board.Path("SF/SFDOORS.DAT"), damage.DropFile()},
      {board.Path("SF/WORK/SFUSERS.PTR"),
       damage.Mangle(UserPointerRecord("JANE CALLER") + UserPointerRecord("MARY JONES"))},
  };
  for (const auto& file : files) {
    const int fate = damage.Below(20);
    if (fate == 0) continue;  // missing
    if (fate == 1) {
      fs::create_directories(file.path);
      continue;
    }
    WriteFileBytes(file.path, file.bytes);
  }

  DoorOptions options =
      damage.OneIn(3) ? board.LogonOptions() : board.VisitOptions("SF/SFDOORS.DAT");
  one.keys = damage.Keys();
  one.door = std::make_unique<DoorProcess>(options);
  return one;
}

/// The caller types, then hangs up; the local keyboard ends too.
void TypeAndHangUp(Case& one) {
  DoorProcess& door = *one.door;
  door.WriteLine(one.keys);
  door.Pump(std::chrono::milliseconds(50));
  door.CloseConsoleInput();
  door.HangUpLine();
}

/// The door ends by itself after its caller hung up, with no sanitizer's
/// report.
void ExpectEndedCleanly(Case& one) {
  SCOPED_TRACE("QUIPWALL_DAMAGED_SEED=" + std::to_string(one.seed) + " QUIPWALL_DAMAGED_CASES=1");
  DoorProcess& door = *one.door;
  const ExitStatus status = door.WaitForExit(quipwall::testing::Scaled(std::chrono::minutes(1)));
  EXPECT_TRUE(status.exited) << "still running a minute after the hang-up";
  EXPECT_EQ(status.signal, 0) << "ended by a signal";
  const std::string& errors = door.ErrorOutput();
  for (std::string_view sign : {"runtime error:", "AddressSanitizer", "LeakSanitizer"}) {
    EXPECT_EQ(errors.find(sign), std::string::npos) << errors;
  }
}

TEST(DamagedBoardsEndToEnd, DamagedBoardsNeverCrashOrHangTheDoor) {
  const std::uint32_t first_seed = SeedFromEnvironment();
  const int cases = CasesFromEnvironment();
  std::cout << "damaged boards: seeds " << first_seed << " to "
            << first_seed + static_cast<std::uint32_t>(cases) - 1
            << " (QUIPWALL_DAMAGED_SEED and QUIPWALL_DAMAGED_CASES repeat them)" << std::endl;
  for (int start = 0; start < cases; start += kCasesAtOnce) {
    std::vector<Case> running;
    for (int i = start; i < cases && i < start + kCasesAtOnce; ++i) {
      running.push_back(StartCase(first_seed + static_cast<std::uint32_t>(i)));
    }
    // Every caller hangs up before the first end is awaited, so the doors
    // wind down (a farewell, a pause) side by side.
    for (Case& one : running) TypeAndHangUp(one);
    for (Case& one : running) ExpectEndedCleanly(one);
  }
}

}  // namespace
}  // namespace quipwall::e2e
