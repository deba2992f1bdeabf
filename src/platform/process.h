#ifndef QUIPWALL_PLATFORM_PROCESS_H_
#define QUIPWALL_PLATFORM_PROCESS_H_

#include <string_view>

// What the program asks of its own process for the sysop's reports.
namespace quipwall {

/// This process's id, as the sysop's log names each run.
long ProcessId();

/// True when standard error is the caller's connection, so that nothing
/// meant for the sysop may go there: the caller's line `line_setting`
/// ("stdio", a descriptor's "fd:N", "socket:N" or "telnet:N", or a device
/// path) is the same open file (or terminal) as descriptor 2. False when
/// descriptor 2 is closed.
bool StandardErrorIsCallerLine(std::string_view line_setting);

/// What descriptor `fd` of this process is, as far as a caller's line
/// goes. A pseudo-terminal is told apart from any other terminal (a
/// console or a serial device), where a sysop can sit.
enum class DescriptorKind { kNotOpen, kSocket, kPseudoTerminal, kTerminal, kPipe, kOther };
DescriptorKind DescriptorKindOf(int fd);

/// True when standard input can be a remote caller's line: a socket, a
/// pipe or a pseudo-terminal, as a board hands a native door its caller.
/// False for a console or serial terminal, for /dev/null, a file, or a
/// closed descriptor.
bool StandardInputCanBeCaller();

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_PROCESS_H_
