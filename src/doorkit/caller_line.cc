#include "doorkit/caller_line.h"

#include "doorkit/door_clock.h"
#include "platform/serial_kit.h"

namespace quipwall {

void OpenCallerLine(DoorKit& kit, PortSettings port) {
  const DoorState& state = kit.state;
  SerialKit& serial = kit.platform.serial;
  serial.OpenPort(state.PortNumber, port.PortIrq, port.DataBits, port.Parity, port.BaudRate,
                  port.FlowControl, 0);
  kit.port_opened = true;
  serial.SetCarrierWatch(1);
  // A caller's side that takes no output for as long as the key wait
  // tolerates no key is gone.
  serial.SetStallLimit(IdleLimit(state));
}

}  // namespace quipwall
