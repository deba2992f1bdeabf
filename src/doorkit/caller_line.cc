#include "doorkit/caller_line.h"

#include <algorithm>
#include <chrono>

namespace quipwall {
namespace {

// A caller's side that takes no output for the visit's inactivity limit is
// gone. A limit under a minute counts as one: with 0 the key wait gives up
// at the next minute change, which can be a whole minute away.
std::chrono::minutes StallLimitOf(const DoorState& state) {
  return std::chrono::minutes(std::max<int>(state.IdleMinutes, 1));
}

}  // namespace

void OpenCallerLine(DoorKit& kit) {
  DoorState& state = kit.state;
  SerialKit& serial = kit.platform.serial;
  serial.OpenPort(state.PortNumber, state.PortIrq, state.DataBits, state.Parity, state.BaudRate,
                  state.FlowControl, 0);
  kit.port_opened = true;
  serial.SetCarrierWatch(1);
  serial.SetStallLimit(StallLimitOf(state));
}

}  // namespace quipwall
