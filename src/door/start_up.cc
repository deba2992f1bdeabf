#include "door/start_up.h"

#include <memory>
#include <optional>

#include "door/door_files.h"

namespace quipwall {

void CopySetUpIntoDoorState(Door& door, std::int16_t idle_minutes) {
  DoorState& state = door.kit.state;
  state.PortNumber = door.config.CommPort;
  state.PortIrq = door.config.CommIrq;
  state.IdleMinutes = idle_minutes;
  state.LocalDisplay = door.config.LocalDisplayOn;
}

void ReadDropFileLines(Door& door, std::string_view dos_path, int line_count,
                       const std::function<void(int number, const std::string& line)>& take) {
  std::unique_ptr<TextReader> reader = OpenTextReaderTrapped(door, dos_path);
  for (int number = 1; number <= line_count; ++number) {
    const std::optional<std::string> line = NextLineTrapped(door, *reader);
    if (!line) break;
    take(number, *line);
  }
}

}  // namespace quipwall
