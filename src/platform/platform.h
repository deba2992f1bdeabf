#ifndef QUIPWALL_PLATFORM_PLATFORM_H_
#define QUIPWALL_PLATFORM_PLATFORM_H_

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/key_wait.h"
#include "platform/serial_kit.h"

namespace quipwall {

/// The operating-system services the door runs on, bundled. The door's
/// code reaches the system only through these.
struct Platform {
  Console& console;
  SerialKit& serial;
  DosFiles& files;
  Clock& clock;
  KeyWait& key_wait;
};

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_PLATFORM_H_
