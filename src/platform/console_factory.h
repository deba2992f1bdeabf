#ifndef QUIPWALL_PLATFORM_CONSOLE_FACTORY_H_
#define QUIPWALL_PLATFORM_CONSOLE_FACTORY_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace quipwall {

/// The local console for this run. `headless` (the caller's line is the
/// door's standard input and output): a HeadlessConsole, unless
/// QUIPWALL_CONSOLE names a terminal device whose TERM type can be drawn
/// on, which then gets a TerminalConsole (a device that cannot be opened
/// or is no terminal leaves the console headless, and nothing is written
/// to standard error, which may be the caller's line too). Otherwise: a
/// TerminalConsole when descriptors 0 and 1 are both terminals and TERM is
/// set and usable, else a StreamConsole on 0 and 1. `getenv` reads the
/// environment (nullopt when a variable is not set). A terminal console
/// registers its restore with the process's signal handling.
std::unique_ptr<Console> MakeLocalConsole(
    bool headless, const std::function<std::optional<std::string>(std::string_view)>& getenv);

/// True when the door's standard output is a terminal (a sysop at a
/// shell), false for a pipe or a file (a script reading it).
bool StandardOutputIsTerminal();

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_CONSOLE_FACTORY_H_
