#include "doorkit/program_end.h"
#include "platform/console.h"
#include "platform/serial_kit.h"

#include <string_view>

namespace quipwall {

namespace {

constexpr std::string_view kLocalInputEndedText =
    "Local input ended while the door waited for a key at the local keyboard.";

}  // namespace

void ReleasePort(DoorKit& kit) {
  if (kit.state.PortNumber != 0 && kit.port_opened) kit.platform.serial.ClosePort();
}

void EndProgram(DoorKit& kit) {
  if (!kit.port_release_held) ReleasePort(kit);
  kit.platform.console.Flush();
  throw ProgramEnd{};
}

void EndOfLocalInput(DoorKit& kit) {
  Console& console = kit.platform.console;
  // An unfinished line is ended first, so the message starts in column 1.
  if (console.CursorColumn() != 1) console.Print("\r\n");
  console.PrintLine(kLocalInputEndedText);
  EndProgram(kit);
}

}  // namespace quipwall
