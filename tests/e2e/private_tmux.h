#ifndef QUIPWALL_TESTS_E2E_PRIVATE_TMUX_H_
#define QUIPWALL_TESTS_E2E_PRIVATE_TMUX_H_

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "e2e/e2e_support.h"
#include "fakes/fake_platform.h"

// Shell commands and a tmux server of the test's own, for the end-to-end
// tests that run the door behind a real terminal emulator.
namespace quipwall::e2e {

/// `text` as one word for /bin/sh.
inline std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char byte : text) {
    if (byte == '\'') {
      quoted += "'\\''";
    } else {
      quoted += byte;
    }
  }
  return quoted + "'";
}

/// True when `name` is a command on PATH.
inline bool HaveCommand(std::string_view name) {
  const std::string probe = "command -v " + std::string(name) + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

/// One tmux server of the test's own: its socket lives in a private
/// folder, so no sysop's server is touched, and it is ended in any case.
class PrivateTmux {
 public:
  /// `locale`, when given, is the LC_ALL every tmux command runs under (a
  /// UTF-8 locale makes tmux read and type UTF-8 whatever the test's own).
  explicit PrivateTmux(std::string locale = "")
      : socket_("quipwall-e2e-" + std::to_string(getpid())), locale_(std::move(locale)) {}
  ~PrivateTmux() { Run("kill-server >/dev/null 2>&1"); }
  PrivateTmux(const PrivateTmux&) = delete;
  PrivateTmux& operator=(const PrivateTmux&) = delete;

  const std::string& socket() const { return socket_; }
  /// The private folder, also a place for the test's own scratch files.
  const std::filesystem::path& folder() const { return folder_.path(); }
  /// The environment prefix every command here runs under.
  std::string Environment() const {
    std::string environment = "TMUX= TMUX_TMPDIR=" + ShellQuoted(folder_.path().string()) + " ";
    if (!locale_.empty()) environment += "LC_ALL=" + ShellQuoted(locale_) + " ";
    return environment;
  }
  /// Runs `tmux -L <socket> <arguments>` through the shell; its status.
  int Run(const std::string& arguments) const {
    return std::system((Environment() + "tmux -L " + socket_ + " " + arguments).c_str());
  }
  /// What the pane shows now, one text line per screen row.
  std::string Capture(const std::string& pane) const {
    const std::filesystem::path out = folder_.path() / "capture.txt";
    if (Run("capture-pane -p -t " + pane + " >" + ShellQuoted(out.string()) + " 2>/dev/null") !=
        0) {
      return "";
    }
    return ReadFileBytes(out);
  }
  /// Waits until the pane shows `text`.
  bool WaitForPane(const std::string& pane, std::string_view text, milliseconds timeout) const {
    return WaitUntil([&] { return Capture(pane).find(text) != std::string::npos; }, timeout);
  }
  bool HasSession(const std::string& session) const {
    return Run("has-session -t " + ShellQuoted("=" + session) + " >/dev/null 2>&1") == 0;
  }

  template <typename Condition>
  static bool WaitUntil(Condition condition, milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return true;
  }

 private:
  quipwall::testing::ScopedTempDir folder_;
  std::string socket_;
  std::string locale_;
};

}  // namespace quipwall::e2e

#endif  // QUIPWALL_TESTS_E2E_PRIVATE_TMUX_H_
