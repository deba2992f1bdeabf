/*
 * Drives a tmux server on its own socket by building shell command lines and running them with
 * std::system. Run puts the Environment prefix before every tmux call; Capture, HasSession and the
 * destructor go through it, and WaitForPane polls Capture.
 */
#include "e2e/private_tmux.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "e2e/e2e_support.h"
#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {

namespace fs = std::filesystem;

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char byte : text) {
    if (byte == '\'') {
      // Closes the quote, adds an escaped one and reopens it: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += byte;
    }
  }
  return quoted + "'";
}

bool HaveCommand(std::string_view name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

PrivateTmux::PrivateTmux(std::string locale)
    : folder_(std::make_unique<quipwall::testing::ScopedTempDir>()),
      socket_("quipwall-e2e-" + std::to_string(getpid())),
      locale_(std::move(locale)) {}

// Runs before folder_ is destroyed, while the socket inside can still be reached.
PrivateTmux::~PrivateTmux() { Run("kill-server >/dev/null 2>&1"); }

const fs::path& PrivateTmux::folder() const { return folder_->path(); }

std::string PrivateTmux::Environment() const {
  std::string environment = "TMUX= TMUX_TMPDIR=" + ShellQuoted(folder_->path().string()) + " ";
  if (!locale_.empty()) environment += "LC_ALL=" + ShellQuoted(locale_) + " ";
  return environment;
}

int PrivateTmux::Run(const std::string& arguments) const {
  // This is a wait status, not an exit code: on Linux, exit 1 comes back as 256, so compare only
  // with 0.
  return std::system((Environment() + "tmux -L " + socket_ + " " + arguments).c_str());
}

std::string PrivateTmux::Capture(const std::string& pane) const {
  const fs::path out = folder_->path() / "capture.txt";
  if (Run("capture-pane -p -t " + pane + " >" + ShellQuoted(out.string()) + " 2>/dev/null") != 0) {
    return "";
  }
  return ReadFileBytes(out);
}

bool PrivateTmux::WaitForPane(const std::string& pane, std::string_view text,
                              std::chrono::milliseconds timeout) const {
  return WaitUntil([&] { return Capture(pane).find(text) != std::string::npos; }, timeout);
}

bool PrivateTmux::HasSession(const std::string& session) const {
  // The "=" demands the exact name; without it tmux would also accept "door2" for "door".
  return Run("has-session -t " + ShellQuoted("=" + session) + " >/dev/null 2>&1") == 0;
}

}  // namespace quipwall::e2e
