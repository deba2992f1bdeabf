/*
 * Picks the local console by trying a terminal first and falling back to a console that needs
 * none, so MakeLocalConsole never returns nullptr. Each terminal console is given hooks that tie
 * it to the process's signal handling.
 */
#include "platform/console_factory.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/headless_console.h"
#include "platform/signals.h"
#include "platform/stream_console.h"
#include "platform/terminal_console.h"

namespace quipwall {
namespace {

TerminalRestoreHooks SignalHooks() {
  TerminalRestoreHooks hooks;
  hooks.save_settings = [](int fd) { RegisterTerminalSettings(fd); };
  hooks.register_restore = [](int fd, std::string_view bytes) {
    RegisterTerminalRestore(fd, bytes);
  };
  return hooks;
}

// The console on the terminal device `path`, or nullptr when there is none.
std::unique_ptr<Console> DeviceConsole(const std::string& path, const std::string& type) {
  // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_CLOEXEC
  // keeps the descriptor out of programs started later.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::unique_ptr<Console> console;
  // The console keeps its own copies of the descriptor.
  if (isatty(fd) == 1) console = TerminalConsole::Open(fd, fd, type, SignalHooks());
  close(fd);
  return console;
}

}  // namespace

std::unique_ptr<Console> MakeLocalConsole(
    bool headless, const std::function<std::optional<std::string>(std::string_view)>& getenv) {
  // An unset TERM and an empty one count alike: no terminal console is tried.
  const std::string type = getenv("TERM").value_or("");
  if (headless) {
    const std::string device = getenv("QUIPWALL_CONSOLE").value_or("");
    std::unique_ptr<Console> console;
    if (!device.empty() && !type.empty()) console = DeviceConsole(device, type);
    if (!console) console = std::make_unique<HeadlessConsole>();
    return console;
  }
  if (!type.empty() && isatty(0) == 1 && isatty(1) == 1) {
    // Open can give nullptr even on a real terminal; control then falls through to the
    // StreamConsole.
    if (std::unique_ptr<Console> console = TerminalConsole::Open(0, 1, type, SignalHooks())) {
      return console;
    }
  }
  return std::make_unique<StreamConsole>(0, 1);
}

bool StandardOutputIsTerminal() { return isatty(1) == 1; }

}  // namespace quipwall
