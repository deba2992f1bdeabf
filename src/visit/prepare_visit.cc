#include "visit/prepare_visit.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "door/door_files.h"
#include "door/start_up.h"

namespace quipwall {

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
