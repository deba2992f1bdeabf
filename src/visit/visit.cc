#include "visit/visit.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "door/command_line.h"
#include "door/door.h"
#include "door/door_files.h"
#include "door/records.h"
#include "door/start_up.h"
#include "door/sysop_log.h"
#include "doorkit/caller_line.h"
#include "doorkit/door_kit.h"
#include "doorkit/text.h"
#include "platform/console.h"
#include "platform/serial_kit.h"
#include "visit/farewell.h"
#include "visit/main_menu.h"
#include "visit/sign_on.h"

namespace quipwall {
namespace {

void SignOn(Door& door, VisitState& visit, FoundDropFile drop_file) {
  const std::string& command_line = visit.CommandLine;
  if (IsLocalCommandLine(command_line)) {
    LocalSignOn(door, visit);
    return;
  }
  visit.CallerName = FitField(DropFileSignOn(door, visit, command_line, std::move(drop_file)),
                              PostRecord::kAuthorNameWidth);
}

/// The banner is taken before the port opens, so the farewell shows the
/// kit exactly as it introduced itself.
void CopyKitBanner(Door& door, VisitState& visit) {
  const char* banner = door.kit.platform.serial.KitBanner();
  visit.KitBannerText.clear();
  if (banner == nullptr) return;
  for (const char* byte = banner; *byte != '\0'; ++byte) visit.KitBannerText += *byte;
}

/// A visit keeps the line's speed as the host set it (baud 0), on the
/// set-up's interrupt line, and turns macro keys and word wrap on.
void OpenVisitLine(Door& door) {
  door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
  OpenCallerLine(door.kit, PortSettings{.PortIrq = door.config.CommIrq});
}

/// The log's first line of a visit: who, at which level, on which line,
/// and from which drop file.
void LogVisitStart(Door& door, VisitState& visit) {
  const std::string& command_line = visit.CommandLine;
  std::string line = "start visit: " + LoggedName(visit.CallerName) + ", security " +
                     std::to_string(visit.CallerSecurity);
  if (CallerIsSysop(door, visit)) line += " (the sysop)";
  line += ", " + LoggedPlace(door.kit.state, door.kit.platform.serial.LineName());
  if (!IsLocalCommandLine(command_line)) {
    line += ", drop file " + door.kit.platform.files.HostPathText(command_line);
  }
  door.log.Write(line);
}

}  // namespace

void RunVisit(Door& door, VisitState& visit, FoundDropFile drop_file) {
  SignOn(door, visit, std::move(drop_file));
  if (door.kit.state.LocalDisplay) door.kit.platform.console.ShowCursor();
  CopyKitBanner(door, visit);
  OpenVisitLine(door);
  // Once the line is open, so that the log names it as it is.
  LogVisitStart(door, visit);
  RunMainMenu(door, visit);
  Farewell(door, visit);
}

namespace {

constexpr std::int16_t kMaxLinesPerPost = 30;

/// MessageLines holds lines 1..LinesPerPost (index 0 unused). A damaged
/// record's LinesPerPost is brought into 1..30 first, so that every loop
/// over the lines stays inside the array.
void SizeMessageLines(Door& door, VisitState& visit) {
  std::int16_t& lines = door.config.LinesPerPost;
  lines = std::clamp<std::int16_t>(lines, 1, kMaxLinesPerPost);
  visit.MessageLines.assign(static_cast<std::size_t>(lines) + 1, std::string());
}

}  // namespace

void PrepareVisit(Door& door, VisitState& visit, std::string_view tidied_command_line) {
  visit.post = LoadRecordsOrStop(door);
  CopySetUpIntoDoorState(door, door.config.InactivityMinutes);
  SizeMessageLines(door, visit);
  visit.CommandLine = std::string(tidied_command_line);
}

}  // namespace quipwall
