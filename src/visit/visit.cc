#include "visit/visit.h"

#include <string>

#include "door/command_line.h"
#include "door/door.h"
#include "door/records.h"
#include "doorkit/door_kit.h"
#include "doorkit/text.h"
#include "visit/farewell.h"
#include "visit/main_menu.h"
#include "visit/sign_on.h"

namespace quipwall {
namespace {

void SignOn(Door& door) {
  const std::string& command_line = door.visit.CommandLine;
  if (IsLocalCommandLine(command_line)) {
    LocalSignOn(door);
    return;
  }
  door.visit.CallerName =
      FitField(DropFileSignOn(door, command_line), PostRecord::kAuthorNameWidth);
}

/// The banner is taken before the port opens, so the farewell shows the
/// kit exactly as it introduced itself.
void CopyKitBanner(Door& door) {
  const char* banner = door.kit.platform.serial.KitBanner();
  door.visit.KitBannerText.clear();
  if (banner == nullptr) return;
  for (const char* byte = banner; *byte != '\0'; ++byte) door.visit.KitBannerText += *byte;
}

void OpenCallerLine(Door& door) {
  DoorKit& kit = door.kit;
  DoorState& state = kit.state;
  SerialKit& serial = kit.platform.serial;
  state.BaudRate = 0;
  state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
  serial.OpenPort(state.PortNumber, state.PortIrq, state.DataBits, state.Parity, state.BaudRate,
                  state.FlowControl, 0);
  kit.port_opened = true;
  serial.SetCarrierWatch(1);
}

}  // namespace

void RunVisit(Door& door) {
  SignOn(door);
  if (door.kit.state.LocalDisplay != 0) door.kit.platform.console.ShowCursor();
  CopyKitBanner(door);
  OpenCallerLine(door);
  RunMainMenu(door);
  Farewell(door);
}

}  // namespace quipwall
