#ifndef QUIPWALL_SETUP_SETUP_VALUES_H_
#define QUIPWALL_SETUP_SETUP_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/records.h"

// What the set-up makes of its answers: the checks and clamps each set-up
// value goes through, whoever gives it (the dialogue, or the sysop's
// single changes).
namespace quipwall {

inline constexpr std::int16_t kHighestIrq = 15;
inline constexpr std::int16_t kHighestPortNumber = 4;
inline constexpr std::int16_t kMostLinesPerPost = 30;
/// A port address entry longer than this is refused before it is read.
inline constexpr std::size_t kLongestAddress = 8;

/// The counts and levels of the set-up (SysopSecurity, DoorMinutes,
/// ReadLimit, InactivityMinutes) a board can mean: none is below 0 (a
/// negative time or count ends every visit at once or hides every post).
inline constexpr std::int16_t kLeastCount = 0;
inline constexpr std::int16_t kMostCount = 32767;

/// True when `value` is one of those.
bool CountInRange(std::int16_t value);

/// The fields whose values differ between `before` and `after`, in the
/// record's order, for the log: "ReadLimit 5 -> 7, BbsName \"Old\" ->
/// \"New\"" (names as LoggedName gives them); "no value changed" when none
/// differs.
std::string ConfigChanges(const ConfigRecord& before, const ConfigRecord& after);

/// LinesPerPost as stored for `answer`: below 1 becomes 1, above 30 becomes
/// 30.
std::int16_t LinesPerPostFor(std::int16_t answer);

/// True when `irq` is one the set-up takes: 0 (the standard line of port 1
/// to 4) or an interrupt line from 1 to 15.
bool IrqInRange(std::int16_t irq);

/// True when the port settings are whole: IRQ 0 with a port number from 1
/// to 4, or an IRQ from 1 to 15 with a nonzero port address.
bool PortSettingsComplete(std::int16_t irq, std::int16_t port);

/// The port address typed in hexadecimal: the hex digits from its start,
/// none giving 0. Addresses 8000..FFFF keep their 16 bits (they read back
/// negative); a number past FFFF names no I/O port and gives 0, so the
/// dialogue asks again instead of storing some other port.
std::int16_t PortAddressFromHex(std::string_view entry);

/// A Y/n answer's value: 0 for the key N or n, 1 for any other.
std::int16_t YesNoValue(std::string_view key);

/// The drive the set-up keeps from the drive answer: its first character
/// (case as typed), or nothing for an empty answer.
std::string DriveFromAnswer(std::string_view answer);

/// Where one of the three board paths goes and how it is asked.
struct PathQuestion {
  std::string_view question;
  std::string_view default_shown;   // after "D:"
  std::string_view default_stored;  // after "D:"
  std::string_view echo_label;      // empty: no label line
  bool blank_line_after = false;
};

inline constexpr PathQuestion kDisplayPathQuestion{
    "Please enter the path to your display directory.  Defaults to ", "\\sf\\display",
    "\\SF\\DISPLAY\\", "Path to display files is ", true};
inline constexpr PathQuestion kWorkPathQuestion{
    "Please enter the path to your work directory.  Defaults to ", "\\sf\\work", "\\SF\\WORK\\",
    "Path to work files is ", true};
inline constexpr PathQuestion kRootPathQuestion{
    "Please enter Spitfire's root directory.  Defaults to ", "\\sf", "\\SF\\", "", false};

/// The path answer as stored: the default for an empty answer, else the
/// answer with a leading and a trailing backslash made sure of, behind the
/// drive and its colon; cut or padded to the field's width.
std::string StoredPath(std::string_view drive, std::string_view answer,
                       const PathQuestion& question);

}  // namespace quipwall

#endif  // QUIPWALL_SETUP_SETUP_VALUES_H_
