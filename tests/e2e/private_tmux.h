#ifndef QUIPWALL_TESTS_E2E_PRIVATE_TMUX_H_
#define QUIPWALL_TESTS_E2E_PRIVATE_TMUX_H_

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace quipwall::testing {
class ScopedTempDir;
}  // namespace quipwall::testing

// Terminal programs driven as a person at a terminal would: in tmux panes
// the test types into and reads back.
namespace quipwall::e2e {

/// `text` quoted for the shell.
std::string ShellQuoted(std::string_view text);

/// True when `name` is a command on the PATH.
bool HaveCommand(std::string_view name);

/// One tmux server of the test's own: its socket lives in a private
/// folder, so no sysop's server is touched, and it is ended in any case.
class PrivateTmux {
 public:
  /// `locale`, when given, is the LC_ALL every tmux command runs under (a
  /// UTF-8 locale makes tmux read and type UTF-8 whatever the test's own).
  explicit PrivateTmux(std::string locale = "");
  ~PrivateTmux();
  PrivateTmux(const PrivateTmux&) = delete;
  PrivateTmux& operator=(const PrivateTmux&) = delete;

  const std::string& socket() const { return socket_; }
  /// The private folder, also a place for the test's own scratch files.
  const std::filesystem::path& folder() const;
  /// The environment prefix every command here runs under.
  std::string Environment() const;
  /// Runs `tmux -L <socket> <arguments>` through the shell; its status.
  int Run(const std::string& arguments) const;
  /// What the pane shows now, one text line per screen row.
  std::string Capture(const std::string& pane) const;
  /// Waits until the pane shows `text`.
  bool WaitForPane(const std::string& pane, std::string_view text,
                   std::chrono::milliseconds timeout) const;
  bool HasSession(const std::string& session) const;

  template <typename Condition>
  static bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  std::unique_ptr<quipwall::testing::ScopedTempDir> folder_;
  std::string socket_;
  std::string locale_;
};

}  // namespace quipwall::e2e

#endif  // QUIPWALL_TESTS_E2E_PRIVATE_TMUX_H_
