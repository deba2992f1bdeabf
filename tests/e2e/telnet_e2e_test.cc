// Telnet callers with no board in front of the door: the wrapper of
// scripts/telnet/ run for each connection by systemd-socket-activate, as a
// systemd socket unit or inetd runs it, and the Debian telnet client in a
// tmux pane as the caller, typing what a person types in each of the
// client's modes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "e2e/private_tmux.h"

namespace quipwall::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kConnected = "Escape character is '^]'.";
constexpr std::string_view kClientPrompt = "telnet> ";
constexpr std::string_view kClosed = "Connection closed by foreign host.";

/// A TCP port on the loopback that nothing listens on just now.
std::optional<int> FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::optional<int> port;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

/// systemd-socket-activate listening on a loopback port, starting the
/// wrapper with the door's folder for each connection.
class TelnetDoorService {
 public:
  explicit TelnetDoorService(const BoardFolder& board) {
    for (int attempt = 0; attempt < 3 && !service_; ++attempt) {
      const std::optional<int> port = FreeLoopbackPort();
      if (!port) continue;
      auto service = std::make_unique<DoorProcess>(Options(board, *port));
      if (WaitForListening(*service)) {
        port_ = *port;
        service_ = std::move(service);
      }
    }
  }

  bool listening() const { return service_ != nullptr; }
  int port() const { return port_; }
  /// What the service and the doors it started wrote on standard error.
  std::string Errors() const { return service_ ? service_->ErrorOutput() : ""; }
  /// The lines of Errors() that systemd-socket-activate did not write
  /// itself: the wrappers' and the doors'.
  std::string ErrorsOfItsChildren() const {
    constexpr std::string_view kItsOwn[] = {"Listening on ",    "Communication attempt ",
                                            "Connection from ", "Spawned ",
                                            "Execing ",         "Child "};
    std::istringstream lines(Errors());
    std::string theirs;
    for (std::string line; std::getline(lines, line);) {
      if (std::ranges::none_of(kItsOwn,
                               [&](std::string_view own) { return line.starts_with(own); })) {
        theirs += line + "\n";
      }
    }
    return theirs;
  }
  /// Collects what the service's standard error holds by now.
  void Pump() {
    if (service_) service_->Pump(milliseconds(100));
  }

 private:
  static DoorOptions Options(const BoardFolder& board, int port) {
    DoorOptions options;
    options.working_dir = board.DoorDir();
    options.binary = "/usr/bin/env";
    options.args = {"systemd-socket-activate",
                    "--inetd",
                    "--accept",
                    "--listen=127.0.0.1:" + std::to_string(port),
                    "--setenv=QUIPWALL_DOOR_DIR=" + board.DoorDir().string(),
                    "--setenv=QUIPWALL_PROGRAM=" + std::string(QUIPWALL_BINARY),
                    "--setenv=QUIPWALL_CALLER=JANE CALLER",
                    "--setenv=QUIPWALL_DRIVE_C=" + board.Path("").string(),
                    "--setenv=TMPDIR=" + board.Path("visits").string()};
    for (const char* name : kPassedOnVariables) {
      if (const char* value = std::getenv(name)) {
        options.args.push_back("--setenv=" + std::string(name) + "=" + value);
      }
    }
    options.args.emplace_back("sh");
    options.args.push_back(
        (fs::path(QUIPWALL_SOURCE_DIR) / "scripts" / "telnet" / "quipwall-telnet.sh").string());
    return options;
  }

  /// True once the service listens; false when it failed (the port was
  /// taken after all) or never said either.
  static bool WaitForListening(DoorProcess& service) {
    const auto deadline = std::chrono::steady_clock::now() + kDefaultTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      service.Pump(milliseconds(50));
      const std::string& said = service.ErrorOutput();
      if (said.find("Listening on") != std::string::npos) return true;
      if (said.find("Failed") != std::string::npos) return false;
    }
    return false;
  }

  std::unique_ptr<DoorProcess> service_;
  int port_ = 0;
};

/// Everything the pane's program writes to its terminal, as tmux passes it
/// on, read with a match point as DoorProcess reads a line.
class PaneRecording {
 public:
  explicit PaneRecording(fs::path file) : file_(std::move(file)) {}

  bool WaitFor(std::string_view text) {
    return PrivateTmux::WaitUntil(
        [&] {
          text_ = ReadFileBytes(file_);
          const std::size_t found = text_.find(text, match_end_);
          if (found == std::string::npos) return false;
          match_end_ = found + text.size();
          return true;
        },
        kDefaultTimeout);
  }
  const std::string& Text() const { return text_; }

 private:
  fs::path file_;
  std::string text_;
  std::size_t match_end_ = 0;
};

/// The caller's telnet client in a pane of its own.
class TelnetCaller {
 public:
  TelnetCaller(PrivateTmux& tmux, const fs::path& log, int port) : tmux_(tmux), recording_(log) {
    // The client waits for a line from the pane, so that the recording
    // starts before anything reaches the terminal.
    const std::string command =
        "sh -c 'read go; exec telnet 127.0.0.1 " + std::to_string(port) + "'";
    started_ = tmux_.Run("new-session -d -s caller -x 100 -y 30 " + ShellQuoted(command)) == 0 &&
               tmux_.Run("pipe-pane -t caller -o " +
                         ShellQuoted("cat >>" + ShellQuoted(log.string()))) == 0 &&
               Keys("Enter");
  }

  bool started() const { return started_; }

  /// Presses `keys` (tmux key names) in the pane.
  bool Keys(const std::string& keys) { return tmux_.Run("send-keys -t caller " + keys) == 0; }
  /// Types `text` as it is.
  bool Type(const std::string& text) {
    return tmux_.Run("send-keys -t caller -l " + ShellQuoted(text)) == 0;
  }
  /// Gives the client the command `command` at its own prompt.
  void ClientCommand(const std::string& command) {
    ASSERT_TRUE(Keys("C-]"));
    ASSERT_TRUE(recording_.WaitFor(kClientPrompt)) << recording_.Text();
    ASSERT_TRUE(Type(command));
    ASSERT_TRUE(Keys("Enter"));
  }
  /// Waits for `prompt` on the caller's terminal, then types `text`
  /// (nothing when empty) and, when `enter`, presses Enter.
  void Answer(std::string_view prompt, const std::string& text, bool enter) {
    ASSERT_TRUE(recording_.WaitFor(prompt)) << "never saw: " << prompt << "\nterminal so far:\n"
                                            << recording_.Text();
    if (!text.empty()) {
      ASSERT_TRUE(Type(text));
    }
    if (enter) {
      ASSERT_TRUE(Keys("Enter"));
    }
  }
  PaneRecording& recording() { return recording_; }

 private:
  PrivateTmux& tmux_;
  PaneRecording recording_;
  bool started_ = false;
};

class TelnetBoard : public BoardFolder {
 public:
  TelnetBoard() {
    SetupFields setup;
    setup.local_display_on = 0;
    WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
    WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Old Author"));
    WriteDoorFile("SFQUIPWL.TXT", "An older post\r\n");
  }
};

TEST(TelnetEndToEnd, ACallerPostsReviewsAndLeavesInEachModeOfTheTelnetClient) {
  for (const char* tool : {"tmux", "telnet", "systemd-socket-activate"}) {
    if (!HaveCommand(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  struct Case {
    const char* how;
    /// The client's own commands, given once the menu is on the screen.
    std::vector<std::string> client_commands;
    /// True when the client sends nothing before Enter.
    bool line_mode;
  };
  const Case cases[] = {
      {"character mode, as the door asks for it", {}, false},
      {"line mode forced by the caller", {"mode line"}, true},
      {"character mode again after line mode", {"mode line", "mode character"}, false},
  };
  const std::vector<std::string> lines = {"Hello from telnet", "and a second line"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TelnetBoard board;
    fs::create_directories(board.Path("visits"));
    TelnetDoorService service(board);
    ASSERT_TRUE(service.listening()) << service.Errors();
    PrivateTmux tmux;
    TelnetCaller caller(tmux, board.Path("caller.log"), service.port());
    ASSERT_TRUE(caller.started());

    // A one-key answer needs Enter only where the client holds keys until
    // Enter; the door takes the line of one key as that key.
    const bool enter = c.line_mode;
    ASSERT_TRUE(caller.recording().WaitFor(kConnected)) << caller.recording().Text();
    ASSERT_TRUE(caller.recording().WaitFor(kMenuPrompt)) << caller.recording().Text();
    EXPECT_EQ(std::distance(fs::directory_iterator(board.Path("visits")), fs::directory_iterator()),
              1)
        << "the visit has a drop-file folder of its own";
    for (const std::string& command : c.client_commands) {
      ASSERT_NO_FATAL_FAILURE(caller.ClientCommand(command));
    }
    ASSERT_TRUE(caller.Type("E"));
    if (enter) {
      ASSERT_TRUE(caller.Keys("Enter"));
    }
    ASSERT_NO_FATAL_FAILURE(caller.Answer(kBegin, lines[0], true));
    ASSERT_NO_FATAL_FAILURE(caller.Answer(" 2  ", lines[1], true));
    ASSERT_NO_FATAL_FAILURE(caller.Answer(" 3  ", "", true));
    ASSERT_NO_FATAL_FAILURE(caller.Answer(kSaveNow, "Y", enter));
    ASSERT_NO_FATAL_FAILURE(caller.Answer(kSecretly, "N", enter));
    ASSERT_NO_FATAL_FAILURE(caller.Answer(kMenuPrompt, "P", enter));
    ASSERT_NO_FATAL_FAILURE(caller.Answer("Message by Jane Caller", "", false));
    ASSERT_NO_FATAL_FAILURE(caller.Answer(lines[1], "", true));
    ASSERT_NO_FATAL_FAILURE(caller.Answer(kMenuPrompt, "Q", enter));
    ASSERT_TRUE(caller.recording().WaitFor(kClosed)) << caller.recording().Text();

    EXPECT_EQ(board.DoorFile("SFQUIPWL.TXT"), "~7" + lines[0] + "\r\n~7" + lines[1] + "\r\n");
    EXPECT_EQ(board.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Jane Caller"));
    EXPECT_TRUE(
        PrivateTmux::WaitUntil([&] { return fs::is_empty(board.Path("visits")); }, kDefaultTimeout))
        << "the visit's drop-file folder outlived the visit";
    service.Pump();
    EXPECT_EQ(service.ErrorsOfItsChildren(), "") << "the wrapper or the door complained";
  }
}

}  // namespace
}  // namespace quipwall::e2e
