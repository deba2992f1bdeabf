#ifndef QUIPWALL_PLATFORM_PLATFORM_H_
#define QUIPWALL_PLATFORM_PLATFORM_H_

namespace quipwall {

// The bundle holds references only: code that calls a service includes that
// service's header, so a change to one interface rebuilds only its users.
class Clock;
class Console;
class DosFiles;
class KeyWait;
class SerialKit;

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
