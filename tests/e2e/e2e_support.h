#ifndef QUIPWALL_TESTS_E2E_E2E_SUPPORT_H_
#define QUIPWALL_TESTS_E2E_E2E_SUPPORT_H_

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/record_bytes.h"
#include "fakes/time_bounds.h"

namespace quipwall::testing {
class ScopedTempDir;
}  // namespace quipwall::testing

// Helpers for end-to-end tests: run the built sfquipw2 as a child process
// in a board folder and talk to its local console and to the caller's line.
namespace quipwall::e2e {

using std::chrono::milliseconds;

/// How long a helper waits for an event when the test does not say.
inline constexpr milliseconds kDefaultTimeout = quipwall::testing::kArrivalLimit;

/// How soon the door must be gone once its caller hangs up or the host
/// board stops it: the door notices either at once, and a caller's line is
/// free again within a second.
inline constexpr milliseconds kGoneLimit = quipwall::testing::Scaled(milliseconds(1000));

/// The exit status of a run that ended on an error, as the manual page
/// gives it (written out, not taken from the program's code).
inline constexpr int kEndedOnError = 2;

/// True when the tests (and with them the program) are built with a
/// sanitizer: it reserves more address space than a tight memory limit
/// leaves, and the program is then linked with the shared libraries.
inline constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

/// The variables of the test's own environment that every child gets too:
/// the sanitizers' settings, so a report from a door under them is as full
/// (stack, leak check, abort) as one from the test itself.
inline constexpr const char* kPassedOnVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS",
                                                     "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH",
                                                     "LLVM_SYMBOLIZER_PATH"};

/// Where the door's standard input and output go.
enum class ConsoleKind {
  /// Two pipes: neither side is a terminal (the stream console, or the
  /// caller's connection when a setting says "stdio").
  kPipes,
  /// A pseudo-terminal that is the child's controlling terminal, sized
  /// `rows` x `columns` (the terminal console).
  kTerminal,
};

/// What to start and how.
struct DoorOptions {
  /// The child's working directory: the board folder with the door's files.
  std::filesystem::path working_dir{};
  /// argv[1..]; the door joins them with single blanks.
  std::vector<std::string> args{};
  /// The child's environment beyond PATH, which is always set, the
  /// kPassedOnVariables the test has, and TERM (xterm) for a terminal
  /// console unless given here. Nothing else of the test's own environment
  /// leaks in. A later entry wins over an earlier.
  std::vector<std::pair<std::string, std::string>> env{};
  ConsoleKind console = ConsoleKind::kPipes;
  int rows = 25;
  int columns = 80;
  /// Adds a second pseudo-terminal as the caller's line and exports its
  /// device (/dev/pts/N) as `caller_line_variable`. Its far side is raw
  /// (no echo, no line discipline) from the start.
  bool caller_line = false;
  std::string caller_line_variable = "QUIPWALL_COM1";
  /// When >= 0 (3 or more), the child inherits its side of the caller's
  /// line as this open descriptor, as a board that names the handle in its
  /// drop file hands it over, and `caller_line_variable` is not exported.
  int caller_line_descriptor = -1;
  /// The caller's line is a connected stream socket pair instead of a
  /// pseudo-terminal (LineDevice is then empty).
  bool caller_line_socket = false;
  /// The program to run; the built sfquipw2 unless changed
  /// (QUIPWALL_TEST_CLOCK_BINARY is its test build, whose clock
  /// QUIPWALL_TEST_CLOCK sets: see TestClock).
  std::filesystem::path binary = QUIPWALL_BINARY;
  /// Standard error goes where standard output goes, as under a board
  /// that hands a native door one connection for all three streams;
  /// ErrorOutput then stays empty.
  bool error_to_output = false;
  /// The user and group the child runs as (it drops every other group);
  /// the test's own when unset. Switching needs root.
  std::optional<std::pair<uid_t, gid_t>> run_as{};
};

/// How a child ended.
struct ExitStatus {
  /// True when it ended by itself within the wait.
  bool exited = false;
  /// The exit code when it returned from main or called exit; -1 otherwise.
  int code = -1;
  /// The signal that ended it, 0 when none did.
  int signal = 0;
  /// True when the wait ran out and the child was killed.
  bool timed_out = false;
};

/// The terminal settings of the caller's line as the door's side of it
/// holds them, in a form tests can compare and print.
struct LineSettings {
  std::uint32_t input_flags = 0;
  std::uint32_t output_flags = 0;
  std::uint32_t control_flags = 0;
  std::uint32_t local_flags = 0;
  std::vector<unsigned char> control_chars{};
  std::uint32_t input_speed = 0;
  std::uint32_t output_speed = 0;
  bool operator==(const LineSettings&) const = default;
};

/// One run of the door as a child process. Output from the console, the
/// caller's line and standard error is collected whenever the helper
/// waits, so a chatty child never blocks on a full pipe. The destructor
/// kills a child that is still running.
class DoorProcess {
 public:
  /// Starts the child; throws std::runtime_error when it cannot.
  explicit DoorProcess(const DoorOptions& options);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  /// The child's process id.
  pid_t pid() const { return pid_; }
  /// False once the child has ended, as the last wait or pump noticed.
  bool Running() const { return running_; }

  /// Types `bytes` at the local console (the door's standard input).
  /// False when they could not all be written within the timeout.
  bool WriteConsole(std::string_view bytes, milliseconds timeout = kDefaultTimeout);
  /// Ends the console's input (pipes only): the door reads end of file.
  void CloseConsoleInput();
  /// Waits until `text` appears in the console output after the end of the
  /// previous match; a match moves that point past it. False on timeout.
  bool WaitForConsole(std::string_view text, milliseconds timeout = kDefaultTimeout);
  /// Everything the door wrote on its standard output so far.
  const std::string& ConsoleOutput() const { return console_.received; }

  /// The caller's line's device path (/dev/pts/N); empty without one.
  const std::string& LineDevice() const { return line_device_; }
  /// This process's own descriptor on the door's side of the caller's line,
  /// as the board keeps it: still usable once the door has ended; -1
  /// without a line or once it has hung up.
  int BoardLineEnd() const { return line_slave_fd_; }
  /// Sends `bytes` from the caller to the door. False when they could not
  /// all be written within the timeout.
  bool WriteLine(std::string_view bytes, milliseconds timeout = kDefaultTimeout);
  /// As WaitForConsole, for what the door sent to the caller.
  bool WaitForLine(std::string_view text, milliseconds timeout = kDefaultTimeout);
  /// Everything the door sent to the caller so far.
  const std::string& LineOutput() const { return line_.received; }
  /// With true, the caller's side stops taking what the door sends: the
  /// line fills, and then the door's writes wait. With false it takes it
  /// again, at its pace.
  void StallLine(bool stalled) { line_stalled_ = stalled; }
  /// The caller's side takes at most `bytes_per_second` of what the door
  /// sends (240 for a 2400 bps modem), or all as it comes with 0. The line
  /// in between holds what is not yet taken and, once full, holds the door
  /// back, as a modem's line does.
  void PaceLine(int bytes_per_second);
  /// The caller hangs up: the line's far side closes, and the door's side
  /// reads end of file or EIO and sees POLLHUP.
  void HangUpLine();
  /// Waits until one of `texts` appears on the caller's line after the end
  /// of the previous match and moves that point past it, as WaitForLine
  /// does. Returns the index of the text that appeared first in the output
  /// (the earliest in `texts` when several end at the same place), or -1
  /// on timeout.
  int WaitForLineAny(const std::vector<std::string_view>& texts,
                     milliseconds timeout = kDefaultTimeout);
  /// The caller's line's terminal settings, read through this process's own
  /// copy of the door's side; nullopt once the line has hung up (the kernel
  /// refuses the read then) or without a line.
  std::optional<LineSettings> LineSettingsNow() const;
  /// The caller's line's terminal settings as the door found them, read
  /// just before it started; nullopt without a line.
  const std::optional<LineSettings>& LineSettingsAtStart() const { return line_at_start_; }
  /// A terminal console's settings as the door found them (a fresh
  /// pseudo-terminal's, as a board's forkpty leaves them), read just before
  /// it started; nullopt for pipes.
  const std::optional<LineSettings>& ConsoleSettingsAtStart() const { return console_at_start_; }

  /// Everything the door wrote on standard error so far.
  const std::string& ErrorOutput() const { return error_.received; }

  /// Collects output for `duration`.
  void Pump(milliseconds duration);
  /// Sends `signal_number` to the child.
  void Signal(int signal_number) const;
  /// Waits until the child has stopped (after SIGSTOP): a signal is sent
  /// at once, but the child stops only once it next runs. False when it
  /// did not stop within `timeout` or is not running.
  bool WaitUntilStopped(milliseconds timeout = kDefaultTimeout);
  /// Waits for the child to end, collecting its output; kills it (SIGKILL)
  /// when `timeout` runs out. Output written before the end is collected,
  /// from a paced line as fast as it comes, from a stalled one not at all.
  ExitStatus WaitForExit(milliseconds timeout = kDefaultTimeout);

 private:
  /// One direction of a descriptor, with what came through it.
  struct Channel {
    int fd = -1;  // borrowed from the descriptors below
    bool ended = false;
    std::string received;
    std::size_t match_end = 0;
  };

  void Start(const DoorOptions& options);
  bool WriteAll(int fd, std::string_view bytes, milliseconds timeout);
  bool WaitFor(Channel& channel, std::string_view text, milliseconds timeout);
  /// Polls every open channel once for at most `timeout`; true when any
  /// bytes (or an end) came.
  bool PumpOnce(milliseconds timeout);
  /// How many bytes a paced line may take now (any number for one that is
  /// not paced); 0 for a stalled line.
  std::size_t LineAllowance();
  void Reap(int wait_status);
  void CloseAll();

  pid_t pid_ = -1;
  bool running_ = false;
  ExitStatus status_;
  // The console: a pipe pair, or a pseudo-terminal's master side.
  int console_write_fd_ = -1;
  int console_read_fd_ = -1;
  int console_master_fd_ = -1;
  Channel console_;
  // The caller's line: a pseudo-terminal whose far side this process also
  // keeps open, so its raw settings hold until the door opens it (or a
  // socket pair, the door's end kept here the same way).
  int line_master_fd_ = -1;
  int line_slave_fd_ = -1;
  std::string line_device_;
  std::optional<LineSettings> line_at_start_;
  std::optional<LineSettings> console_at_start_;
  Channel line_;
  bool line_stalled_ = false;
  /// A paced line: its speed, the bytes it may take now, and when that was
  /// last worked out.
  int line_bytes_per_second_ = 0;
  double line_allowance_ = 0.0;
  std::chrono::steady_clock::time_point line_allowance_at_{};
  int error_read_fd_ = -1;
  Channel error_;
};

/// Waits for `prompt` on the caller's line, then types `keys` there; a
/// fatal test failure, with the line so far, when either does not happen.
void Answer(DoorProcess& door, std::string_view prompt, std::string_view keys);

/// `text` without its trailing blanks.
std::string TrimmedRight(std::string text);
/// The one line a test's post by `author` carries: it names its writer, so
/// a showing tells whose text it holds.
std::string PostLine(std::string_view author);

/// What a logon display on a plain (non-ANSI) line showed.
struct LogonShowing {
  /// The 30-character name after "Message left by: ", or the notice's text.
  std::string author;
  /// The post's lines as shown, each with its CR LF.
  std::string text;
};
/// The logon display's output split at its author line: the author, then,
/// after the rule of 77 dashes under it, the lines up to the final pause;
/// nullopt when the output has no such shape.
std::optional<LogonShowing> ParseLogonShowing(std::string_view output);

/// One line of the sysop's log.
struct LogLine {
  /// False when the line is not of the form
  /// "yyyy-mm-dd hh:mm:ss sfquipw2[pid]: event"; the rest is then empty.
  bool well_formed = false;
  std::string date;
  std::string time;
  long pid = -1;
  std::string event;
  /// The line as it stands in the file, without its line feed.
  std::string text;
};
/// The log at `path`, line by line; a last line without its line feed
/// counts as one (never well formed, a whole line always ends in one).
std::vector<LogLine> ReadLog(const std::filesystem::path& path);
/// The events of the lines of `log` that `pid` wrote, in order.
std::vector<std::string> EventsOf(const std::vector<LogLine>& log, long pid);
/// True when `text` has the form "mm-dd-yyyy hh:mm:ss" (digits where the
/// form has them).
bool IsDateAndTime(std::string_view text);

/// The terminal settings of `fd`; nullopt when it is no terminal.
std::optional<LineSettings> TerminalSettingsOf(int fd);

/// A descriptor of this process's own on whatever the running child `pid`
/// has open as `fd` (its standard input, say), as a board keeps its end of
/// the line; -1 when there is none. The caller closes it.
int ReopenChildDescriptor(pid_t pid, int fd);

/// A board folder's file, read whole; empty when it does not exist.
std::string ReadFileBytes(const std::filesystem::path& path);
/// Writes `bytes` as the whole file, making folders as needed.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// The board files' bytes spelled out by hand (tests/fakes/record_bytes.h).
using quipwall::testing::CrLfText;
using quipwall::testing::DecodeHistoryFile;
using quipwall::testing::DecodePostRecord;
using quipwall::testing::DropFileBytes;
using quipwall::testing::DropFileFields;
using quipwall::testing::FixedText;
using quipwall::testing::FreshPostRecordBytes;
using quipwall::testing::Int16At;
using quipwall::testing::Int16Bytes;
using quipwall::testing::Joined;
using quipwall::testing::KeptPostFields;
using quipwall::testing::NumberedLines;
using quipwall::testing::PostFields;
using quipwall::testing::PostRecordBytes;
using quipwall::testing::SetupFields;
using quipwall::testing::SetupRecordBytes;
using quipwall::testing::SignatureBytes;
using quipwall::testing::UserPointerRecord;

class BoardFolder;

/// The clock of the program's test build (QUIPWALL_TEST_CLOCK_BINARY): the
/// door's time of day stands where a file in the board puts it, so a test
/// moves it a minute on at once instead of waiting the minute out.
class TestClock {
 public:
  /// The clock at `seconds` since midnight.
  TestClock(const BoardFolder& board, double seconds);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  /// Puts the door's clock at `seconds` since midnight (past a day's
  /// seconds, into the next day). Written whole, so the door never reads
  /// half a number.
  void Set(double seconds) const;

  /// Waits, collecting `door`'s output, until the door has read the clock
  /// `looks` times since the last Set (each of its key-wait passes reads it
  /// more than once), so a test knows the door has run at the time it set
  /// rather than hoping a pause was long enough. False when the door ended
  /// first or `timeout` ran out.
  bool WaitForLooks(DoorProcess& door, int looks, milliseconds timeout = kDefaultTimeout) const;

  /// `options` run by the test build on this clock.
  DoorOptions On(DoorOptions options) const;

 private:
  /// How many whole reads of the clock's file the door made since the
  /// last call (or since the watch began).
  int LooksSinceLastCount() const;

  std::filesystem::path path_;
  /// An inotify watch on the board's folder for the clock's file being
  /// closed after a read (the test's own writes go to another name).
  int watch_fd_ = -1;
};

/// A board in a temporary folder mapped as drive C: the door's own files
/// in DOOR (the door's working directory) and the host's in SF (the root
/// C:\SF\ with the logon display's drop file, WORK and DISPLAY), as the
/// default SetupFields name them.
///
/// The board's nodes may see it through two mounts of one shared folder, as
/// nodes on two machines would (scripts/shared_folder/gluster_check.sh runs
/// the many-node tests so): with TMPDIR inside the mount QUIPWALL_E2E_MOUNT
/// and QUIPWALL_E2E_OTHER_MOUNT naming a second mount of the same folder,
/// every second run the options start goes through the second mount. The
/// test's own reads and writes go through the first.
class BoardFolder {
 public:
  BoardFolder();
  ~BoardFolder();
  BoardFolder(const BoardFolder&) = delete;
  BoardFolder& operator=(const BoardFolder&) = delete;

  /// The host path of `relative` inside the board.
  std::filesystem::path Path(std::string_view relative) const;
  /// The door's working directory.
  std::filesystem::path DoorDir() const;
  /// The door's file `name` (SFQUIPWL.DAT ...), read whole; empty if missing.
  std::string DoorFile(std::string_view name) const;
  /// Writes the door's file `name`.
  void WriteDoorFile(std::string_view name, std::string_view bytes) const;

  /// Options for a visit whose drop file is the board's `relative` file
  /// (given to the door as C:\... in upper case), the caller on a line.
  DoorOptions VisitOptions(std::string_view relative_drop_file) const;
  /// Options for a logon display run, the caller on a line.
  DoorOptions LogonOptions() const;

 private:
  /// The board's folder as the next run sees it (see the class).
  std::filesystem::path NextRunsView() const;

  std::unique_ptr<quipwall::testing::ScopedTempDir> dir_;
  mutable std::atomic<unsigned> runs_{0};
};

/// Sets up `board` for many nodes at once: the set-up `setup`, a shown post
/// by `founder` whose text is its PostLine, and the logon display's drop
/// file for a plain (non-ANSI) line.
void WriteFoundedBoard(const BoardFolder& board, const SetupFields& setup,
                       std::string_view founder);

/// The host's files of an ordinary board: JANE CALLER's drop file for the
/// logon display (SF/SFDOORS.DAT), the sysop's on node 1
/// (SF/NODE1/SFDOORS.DAT) and two users, Mary Jones and Bob Other.
void WriteCallerFiles(const BoardFolder& board);

/// A visit on node `node` by `caller` with `security` that posts the line
/// naming them (PostLine) and leaves; the set-up must ask the secret
/// question, which `secret` answers. A fatal test failure, with the line
/// so far, when the visit does not go so.
void PostFromNode(const BoardFolder& board, int node, const std::string& caller,
                  std::string_view security, bool secret);

/// Writes node `node`'s drop file (SF/NODE<node>/SFDOORS.DAT) for `caller`
/// on a plain (non-ANSI) line with `security`; returns its path in the
/// board, for BoardFolder::VisitOptions.
std::string WriteNodeDropFile(const BoardFolder& board, int node, std::string_view caller,
                              std::string_view security);

}  // namespace quipwall::e2e

#endif  // QUIPWALL_TESTS_E2E_E2E_SUPPORT_H_
