#ifndef QUIPWALL_DOORKIT_CALLER_LINE_H_
#define QUIPWALL_DOORKIT_CALLER_LINE_H_

#include "doorkit/door_kit.h"

namespace quipwall {

/// The settings the caller's port is opened with, besides the door state's
/// PortNumber; the defaults are the kit's (8 data bits, no parity, flow
/// control 3, the line's speed as the host set it).
struct PortSettings {
  std::int16_t PortIrq = 0;
  std::int16_t DataBits = 8;
  std::int16_t Parity = 0;
  std::int16_t FlowControl = 3;
  std::int32_t BaudRate = 0;
};

/// Opens the caller's line with the door state's port and `port`'s
/// interrupt line and line settings, notes that the port is open (so the
/// program's end releases it), starts watching the carrier, and gives the
/// line the state's IdleMinutes (at least one) as the longest the caller's
/// side may take no output before it counts as hung up.
void OpenCallerLine(DoorKit& kit, PortSettings port);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_CALLER_LINE_H_
