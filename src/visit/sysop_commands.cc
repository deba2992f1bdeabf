#include "visit/sysop_commands.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/ansi_codes.h"
#include "doorkit/door_kit.h"
#include "doorkit/door_print.h"
#include "doorkit/program_end.h"
#include "shell/door_files.h"
#include "shell/records.h"
#include "visit/main_menu.h"

namespace quipwall {
namespace {

constexpr std::int16_t kRedraw = 1;
constexpr std::int16_t kNoPost = -1;

constexpr std::array<std::string_view, 13> kColorHelpRows{{
    "~e Color editing of you message is very simple, but ansi is required ",
    "to see the color changes.",
    "~f In order to change the color you must type ~~ and then press a number",
    "1 - 9 or a letter A - F",
    "~f~~1 = ~1This~f                        ~~A = ~aThis~f",
    "~f~~2 = ~2This~f                        ~~B = ~bThis~f",
    "~f~~3 = ~3This~f                        ~~C = ~cThis~f",
    "~f~~4 = ~4This~f                        ~~D = ~dThis~f",
    "~f~~5 = ~5This~f                        ~~E = ~eThis~f",
    "~f~~6 = ~6This~f                        ~~F = ~fThis~f",
    "~f~~7 = ~7This~f",
    "~f~~8 = ~8This~f",
    "~f~~9 = ~9This~f",
}};

constexpr std::string_view kProductName = "Quipwall";
constexpr std::string_view kClosingLine = "~4Quipwall ~9for ~aSpitfire ~fBBS";

// The farewell's animation: the product name in every colour, one step a
// tick of the PC clock.
constexpr int kFarewellRow = 10;
constexpr int kProductColumn = 18;
constexpr int kColors = 16;
constexpr std::chrono::milliseconds kClockSlice{5};
// A clock that never moves must not hold the farewell: give a step up to
// about two ticks.
constexpr int kMaxSlicesPerStep = 22;

void Print(Door& door, std::string_view text, int line_ends) {
  DoorPrint(door.kit, text, line_ends);
}

/// Shows the command's text and waits for the sysop's key. It comes before
/// the record is touched, so no lock is ever held across a key wait.
void ShowAndPause(Door& door, std::string_view text_with_pause) {
  Print(door, "", 1);
  Print(door, text_with_pause, 1);
}

/// The time of day in hundredths of a second since midnight.
std::int64_t HundredthsOfDay(Clock& clock) {
  const TimeOfDay now = clock.Now();
  return ((static_cast<std::int64_t>(now.hours) * 60 + now.minutes) * 60 + now.seconds) * 100 +
         now.hundredths;
}

/// Waits until the time of day has moved on by a hundredth from `start`.
/// Past midnight the time starts again from 0, which ends the wait too.
void WaitForNextHundredth(Clock& clock, std::int64_t start) {
  for (int slice = 0; slice < kMaxSlicesPerStep; ++slice) {
    const std::int64_t now = HundredthsOfDay(clock);
    if (now >= start + 1 || now < start) return;
    clock.Sleep(kClockSlice);
  }
}

void ShowProductInEveryColor(Door& door) {
  DoorKit& kit = door.kit;
  Clock& clock = kit.platform.clock;
  for (int color = 0; color < kColors; ++color) {
    Print(door, CursorCode(kit, kProductColumn, kFarewellRow) + ColorCode(kit, color, 0) +
                    std::string(kProductName),
          0);
    WaitForNextHundredth(clock, HundredthsOfDay(clock));
  }
}

void ShowThanks(Door& door) {
  DoorKit& kit = door.kit;
  kit.platform.serial.SendText(AnsiColorCode(kit, 9, 0));
  Print(door, CursorCode(kit, 1, kFarewellRow) + "Thanks for using ", 0);
  ShowProductInEveryColor(door);
  Print(door, "~f, " + door.visit.CallerName, 1);
}

}  // namespace

void ErasePost(Door& door) {
  ShowAndPause(door, "Erasing post...~P");
  UpdatePostRecord(door, [](PostRecord& post) {
    post.AuthorShown = 0;
    post.TimesRead = kNoPost;
    post.AuthorName = std::string(PostRecord::kAuthorNameWidth, ' ');
    return true;
  });
  door.visit.MenuState = kRedraw;
}

void RenewPost(Door& door) {
  ShowAndPause(door, "Raising post from the dead...~P");
  UpdatePostRecord(door, [](PostRecord& post) {
    post.TimesRead = 0;
    return true;
  });
  door.visit.MenuState = kRedraw;
}

void TogglePosting(Door& door) {
  door.visit.MenuState = kRedraw;
  // Read the switch as the file has it now (another node may have turned
  // it), announce the change, and only then write it under the lock: the
  // file ends up as announced, and no lock waits on the sysop's key.
  UpdateConfigRecord(door, [](ConfigRecord&) { return false; });
  const std::int16_t posting_off = door.config.PostingOff == 0 ? 1 : 0;
  ShowAndPause(door, posting_off == 1 ? "Posting turned off...~P" : "Posting turned on...~P");
  UpdateConfigRecord(door, [posting_off](ConfigRecord& config) {
    config.PostingOff = posting_off;
    return true;
  });
}

void ColorHelp(Door& door) {
  door.visit.MenuState = kRedraw;
  TitleHeader(door);
  for (std::string_view row : kColorHelpRows) Print(door, row, 1);
  Print(door, "~N~P", 0);
}

void Farewell(Door& door) {
  DoorKit& kit = door.kit;
  kit.platform.serial.SendText(ClearScreenCode(kit) + AnsiColorCode(kit, 15, 0));
  if (kit.state.AnsiMode != 0) ShowThanks(door);
  Print(door, "", 1);
  Print(door, kClosingLine, 1);
  Print(door, door.visit.KitBannerText, 1);
  EndProgram(kit);
}

}  // namespace quipwall
