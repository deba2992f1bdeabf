#include "doorkit/door_init.h"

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

  s.EndMinute = ClockMinutes(kit) + 30;
  s.BaudRate = 0;
  s.AnsiForeCodes = {30, 34, 32, 36, 31, 35, 33, 37};

  const std::string up = s.CsiCode + "1A";
  const std::string down = s.CsiCode + "1B";
  const std::string left = s.CsiCode + "1D";
  s.DirectionCodes[1] = "";
  s.DirectionCodes[2] = left + down;
  s.DirectionCodes[3] = left + left;
  s.DirectionCodes[4] = left + up;
  s.DirectionCodes[5] = down;
  s.DirectionCodes[6] = left + left + down;
  s.DirectionCodes[7] = left + left + up;
  s.DirectionCodes[8] = up;
}

}  // namespace quipwall
