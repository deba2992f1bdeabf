/*
 * Resets the door state to a local visit with ANSI and colour on, then joins the cursor strings.
 * CsiCode has to be set before the direction codes, which are built from it.
 */
#include "doorkit/door_init.h"

#include <cstddef>
#include <string>

#include "doorkit/door_clock.h"

namespace quipwall {

void DoorInit(DoorKit& kit) {
  DoorState& s = kit.state;
  s.CsiCode = "\x1b[";
  s.BackspaceCode = "\b";
  s.EraseCode = "\b \b";
  s.BellCode = "\a\a\a";
  s.CrLf = "\r\n";

  s.LocalDisplay = 1;
  s.ExitFlags = 0;
  s.LocalSound = 1;
  s.AnsiMode = 1;
  s.ColorMode = 1;
  s.ScreenWidth = 80;
  s.ScreenHeight = 25;
  s.CursorColumn = 1;
  s.CursorRow = 1;
  s.PortNumber = 0;
  s.DataBits = 8;
  s.FlowControl = 3;
  s.Parity = 0;
  s.PortIrq = 0;
  s.IdleMinutes = 4;
  s.HotKey = 134;
  s.ModeFlags = 0;
  s.DelayFactor = 0.3f;

  // Started at minute 600, the visit ends at 630; TimeCheck flags it only once the clock is past
  // that.
  s.EndMinute = ClockMinutes(kit) + 30;
  s.BaudRate = 0;
  // Indexed by PC colour, whose order differs from ANSI's: blue is 1 here but 34 there, red 4 but
  // 31.
  s.AnsiForeCodes = {30, 34, 32, 36, 31, 35, 33, 37};

  const std::string up = s.CsiCode + "1A";
  const std::string down = s.CsiCode + "1B";
  const std::string left = s.CsiCode + "1D";
  // What follows each character on the caller's screen, so its cursor
  // ends where the local one does after the character.
  const auto code_for = [&s](WritingDirection direction) -> std::string& {
    return s.DirectionCodes[static_cast<std::size_t>(direction)];
  };
  code_for(WritingDirection::kRight) = "";
  // The character itself moves the cursor one cell right, so one left cancels that before the real
  // step.
  code_for(WritingDirection::kDown) = left + down;
  code_for(WritingDirection::kLeft) = left + left;
  code_for(WritingDirection::kUp) = left + up;
  code_for(WritingDirection::kDownRight) = down;
  code_for(WritingDirection::kDownLeft) = left + left + down;
  code_for(WritingDirection::kUpLeft) = left + left + up;
  code_for(WritingDirection::kUpRight) = up;
}

}  // namespace quipwall
