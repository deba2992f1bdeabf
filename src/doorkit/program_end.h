#ifndef QUIPWALL_DOORKIT_PROGRAM_END_H_
#define QUIPWALL_DOORKIT_PROGRAM_END_H_

#include "doorkit/door_kit.h"

// The way out: port release and the end of the program.
namespace quipwall {

/// Thrown by EndProgram and caught only in main and in test harnesses.
struct ProgramEnd {};

/// Closes the port through ClosePort when one was opened in this run for a
/// nonzero PortNumber; otherwise does nothing.
void ReleasePort(DoorKit& kit);

/// Ends the program: releases the port (unless a PortReleaseAtEnd holds
/// it), shows what the console holds and unwinds to main by throwing
/// ProgramEnd.
[[noreturn]] void EndProgram(DoorKit& kit);

/// Held by the outermost frame of a run: the port is released when it goes,
/// however the run ends, and not by EndProgram. So every lock the frames
/// in between hold is let go as they unwind before the port is given back,
/// which can wait minutes on a caller's side that takes no more.
class PortReleaseAtEnd {
 public:
  explicit PortReleaseAtEnd(DoorKit& kit) : kit_(kit) { kit_.port_release_held = true; }
  ~PortReleaseAtEnd() {
    kit_.port_release_held = false;
    ReleasePort(kit_);
  }
  PortReleaseAtEnd(const PortReleaseAtEnd&) = delete;
  PortReleaseAtEnd& operator=(const PortReleaseAtEnd&) = delete;

 private:
  DoorKit& kit_;
};

/// Ends the program because a wait that only the local keyboard can answer
/// found the local input at its end: says so on the console, then as
/// EndProgram.
[[noreturn]] void EndOfLocalInput(DoorKit& kit);

}  // namespace quipwall

#endif  // QUIPWALL_DOORKIT_PROGRAM_END_H_
