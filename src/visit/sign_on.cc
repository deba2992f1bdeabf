#include "visit/sign_on.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_files.h"
#include "door/error_traps.h"
#include "door/run_time_error.h"
#include "door/start_up.h"
#include "doorkit/door_clock.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "platform/line_input.h"
#include "platform/rounding.h"

namespace quipwall {
namespace {

constexpr std::string_view kNamePrompt = "What is your name: ";
constexpr std::string_view kDropFileMissingText =
    "Could not find SFDOORS.DAT, SFFILE.DAT, SFMAIN.DAT, or SFMESS.DAT";
constexpr std::string_view kHaltingText = "halting program...";

// The lines of the drop file the door gives a meaning; it reads no further
// than the last line it reads and ignores.
constexpr int kNameLine = 2;
constexpr int kSpeedLine = 5;
constexpr int kPortLine = 6;
constexpr int kMinutesLine = 7;
constexpr int kAnsiLine = 10;
constexpr int kSecurityLine = 11;
constexpr int kLastLineRead = 12;

/// The drop-file trap: a failure while the drop file is read ends the
/// program with two lines on the local screen.
[[noreturn]] void StopWithoutDropFile(Door& door) {
  Console& console = door.kit.platform.console;
  console.PrintLine(kDropFileMissingText);
  console.PrintLine(kHaltingText);
  EndProgram(door.kit);
}

/// What the drop file said, kept while it is read.
struct DropFileReading {
  std::string name;
  bool local = false;
};

class DropFileReader {
 public:
  DropFileReader(Door& door, std::string_view path) : door_(door), path_(path) {}

  /// Acts on line `number` of the drop file.
  void Take(int number, const std::string& line) {
    DoorState& state = door_.kit.state;
    switch (number) {
      case kNameLine:
        reading_.name = ProperName(line);
        break;
      case kSpeedLine:
        if (line == "0") {
          state.PortNumber = 0;
          reading_.local = true;
        }
        break;
      case kPortLine:
        if (!reading_.local) state.PortNumber = Int16Value(line);
        break;
      case kMinutesLine:
        state.EndMinute = EndMinuteAfter(line);
        break;
      case kAnsiLine: {
        const std::int16_t ansi = line == "TRUE" ? 1 : 0;
        state.AnsiMode = ansi;
        state.ColorMode = ansi;
        break;
      }
      case kSecurityLine:
        door_.visit.CallerSecurity = Int16Value(line);
        break;
      default:
        break;
    }
  }

  const DropFileReading& reading() const { return reading_; }

 private:
  /// The line as a number for a 16-bit field.
  std::int16_t Int16Value(const std::string& line) {
    return static_cast<std::int16_t>(Fitted(RoundHalfToEven(LeadingValue(line)),
                                            std::numeric_limits<std::int16_t>::min(),
                                            std::numeric_limits<std::int16_t>::max()));
  }

  /// The current minute plus the line's minutes, rounded as a whole, for
  /// the 32-bit end minute.
  std::int32_t EndMinuteAfter(const std::string& line) {
    const double sum = static_cast<double>(ClockMinutes(door_.kit)) + LeadingValue(line);
    return static_cast<std::int32_t>(Fitted(RoundHalfToEven(sum),
                                            std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max()));
  }

  /// `value` when it lies in min..max. A value that does not fit is never
  /// clamped or wrapped into some other level: it fails the reading as an
  /// overflow did, and the armed drop-file trap ends the program.
  double Fitted(double value, double min, double max) {
    if (!(value >= min && value <= max)) {
      // The run-time error BASIC raised when a value did not fit its variable.
      RunTimeFailure overflow;
      overflow.code = run_time_error::kOverflow;
      overflow.operation = "read";
      overflow.host_path = door_.kit.platform.files.HostPathText(path_);
      overflow.reason = "a number there does not fit its field";
      RaiseTrapped(door_, overflow);
      StopWithoutDropFile(door_);  // no retry can make the number fit
    }
    return value;
  }

  Door& door_;
  std::string path_;
  DropFileReading reading_;
};

/// Reads the first lines of the drop file and acts on those it uses.
DropFileReading ReadDropFile(Door& door, std::string_view path) {
  const TrapGuard drop_file_trap(door.traps,
                                 [&door](int) -> TrapAction { StopWithoutDropFile(door); });
  DropFileReader reader(door, path);
  ReadDropFileLines(door, path, kLastLineRead,
                    [&reader](int number, const std::string& line) { reader.Take(number, line); });
  return reader.reading();
}

/// The drop file decides only whether the caller is remote; the set-up
/// decides which port (and, through PortIrq, which interrupt line).
void UseSetupPort(Door& door) {
  DoorState& state = door.kit.state;
  if (state.PortNumber != 0) state.PortNumber = door.config.CommPort;
}

/// Holds the caller to the door's own limit when it is set and shorter
/// than the caller's time.
void LimitToDoorMinutes(Door& door) {
  DoorState& state = door.kit.state;
  const std::int16_t door_minutes = door.config.DoorMinutes;
  const std::int64_t minutes_left =
      static_cast<std::int64_t>(state.EndMinute) - ClockMinutes(door.kit);
  if (door_minutes != 0 && minutes_left > door_minutes) {
    state.EndMinute = ClockMinutes(door.kit) + door_minutes;
  }
}

}  // namespace

void LocalSignOn(Door& door) {
  DoorKit& kit = door.kit;
  kit.platform.console.Clear();
  kit.state.PortNumber = 0;
  door.visit.CallerSecurity = door.config.SysopSecurity;
  const std::optional<std::string> name =
      InputText(kit.platform.console, kit.platform.key_wait, kNamePrompt);
  if (!name) EndOfLocalInput(kit);
  door.visit.CallerName = FitField(ProperName(*name), PostRecord::kAuthorNameWidth);
}

std::string DropFileSignOn(Door& door, std::string_view path) {
  const DropFileReading reading = ReadDropFile(door, path);
  UseSetupPort(door);
  LimitToDoorMinutes(door);
  return reading.name;
}

}  // namespace quipwall
