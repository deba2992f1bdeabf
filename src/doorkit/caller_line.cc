#include "doorkit/caller_line.h"

namespace quipwall {

void OpenCallerLine(DoorKit& kit) {
  DoorState& state = kit.state;
  SerialKit& serial = kit.platform.serial;
  serial.OpenPort(state.PortNumber, state.PortIrq, state.DataBits, state.Parity, state.BaudRate,
                  state.FlowControl, 0);
  kit.port_opened = true;
  serial.SetCarrierWatch(1);
}

}  // namespace quipwall
