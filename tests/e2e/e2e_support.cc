/*
 * Runs a program as a child process on pipes or a pseudo-terminal, with an optional second line
 * for its caller, and builds the folders, drop files, log readings and file-based clock that tests
 * of it need. Start opens the descriptors, forks and keeps the near ends; PumpOnce then does all
 * the reading, appending to a Channel's received text. The waits search that text from match_end,
 * which moves past each match, so the order of waits matters. No thread works in the background:
 * output moves and the child's end is noticed only inside calls that pump. Once Reap clears
 * running_, the pid is no longer used.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "e2e/door_texts.h"
#include "fakes/scoped_temp_dir.h"

namespace quipwall::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// How often a paced line takes its next bytes.
constexpr milliseconds kPacedStep{20};

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Storing -1 lets the same variable be closed again without harm, which CloseAll relies on after
// HangUpLine or CloseConsoleInput has already closed some of the members.
void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void SetNonBlocking(int fd) {
  // The flags are read first because F_SETFL replaces the whole set; writing O_NONBLOCK alone
  // would drop the other status flags.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) ThrowErrno("fcntl O_NONBLOCK");
}

/// A pipe whose both ends close on exec (the child's copies are made by
/// dup2, which clears the flag).
void MakePipe(int (&fds)[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) ThrowErrno("pipe2");
}

/// A new pseudo-terminal: the master side, and the far side's path.
int OpenPseudoTerminal(std::string& slave_path) {
  // O_NOCTTY keeps the test process from taking this terminal as its own controlling terminal,
  // which would expose it to the terminal's signals.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) ThrowErrno("posix_openpt");
  char name[128] = {};
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    ThrowErrno("pseudo-terminal set-up");
  }
  slave_path = name;
  return master;
}

int OpenSlave(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) ThrowErrno("open " + path);
  return fd;
}

// Raw mode turns off echo, line editing and newline translation, so bytes cross the line unchanged
// until the child sets something else.
void MakeRaw(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) ThrowErrno("tcgetattr");
  cfmakeraw(&settings);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) ThrowErrno("tcsetattr");
}

void SetWindowSize(int fd, int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(fd, TIOCSWINSZ, &size) != 0) ThrowErrno("TIOCSWINSZ");
}

/// The child's environment: PATH, the test's sanitizer settings, TERM for a
/// terminal, the caller's line, then the test's own entries; a later entry
/// replaces an earlier one.
std::vector<std::string> ChildEnvironment(const DoorOptions& options,
                                          const std::string& line_device) {
  std::vector<std::pair<std::string, std::string>> entries = {{"PATH", "/usr/bin:/bin"}};
  for (const char* name : kPassedOnVariables) {
    if (const char* value = std::getenv(name)) entries.emplace_back(name, value);
  }
  if (options.console == ConsoleKind::kTerminal) entries.emplace_back("TERM", "xterm");
  // A line handed over by descriptor number needs no path, so the variable is set only when no
  // number was chosen.
  if (options.caller_line && options.caller_line_descriptor < 0) {
    entries.emplace_back(options.caller_line_variable, line_device);
  }
  // The caller's entries go last, so they win over everything above, PATH and TERM included.
  for (const auto& entry : options.env) entries.push_back(entry);

  std::vector<std::string> environment;
  // An entry is kept only if no later one has its name. With TERM=xterm from above and TERM=dumb
  // in options.env, the first is dropped and the child sees TERM=dumb once.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bool replaced_later = false;
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      replaced_later = replaced_later || entries[j].first == entries[i].first;
    }
    if (!replaced_later) environment.push_back(entries[i].first + "=" + entries[i].second);
  }
  return environment;
}

// The pointers lead into the strings' own buffers, so `texts` must stay alive and unchanged until
// exec. The closing null ends the array, as execve requires.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

/// The caller's line as the child inherits it: `fd` of this process as the
/// child's descriptor `number` (none when `number` is negative).
struct InheritedLine {
  int fd = -1;
  int number = -1;
};

/// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(int stdin_fd, int stdout_fd, int stderr_fd, bool controlling_terminal,
                            InheritedLine line,
                            const std::optional<std::pair<uid_t, gid_t>>& run_as,
                            const char* working_dir, const char* binary, char* const* argv,
                            char* const* envp) {
  // The signal mask and ignored signals survive exec, so whatever the test runner set would reach
  // the program. Both are put back here: nothing blocked, and SIGPIPE with its default action.
  sigset_t all_signals;
  sigemptyset(&all_signals);
  sigprocmask(SIG_SETMASK, &all_signals, nullptr);
  signal(SIGPIPE, SIG_DFL);
  // TIOCSCTTY works only for a session leader without a controlling terminal, so the new session
  // has to come first.
  setsid();
  if (controlling_terminal) ioctl(stdin_fd, TIOCSCTTY, 0);
  // The copies made by dup2 stay open across exec while the close-on-exec originals vanish.
  // Failures leave through _exit, which skips the exit handlers and buffered output inherited from
  // the test process; 126 marks trouble with descriptors, 127 the later steps.
  if (dup2(stdin_fd, 0) < 0 || dup2(stdout_fd, 1) < 0 || dup2(stderr_fd, 2) < 0) _exit(126);
  if (line.number >= 0) {
    // dup2 onto itself would keep close-on-exec.
    const int kept =
        line.fd == line.number ? fcntl(line.number, F_SETFD, 0) : dup2(line.fd, line.number);
    if (kept < 0) _exit(126);
  }
  if (run_as) {
    // Groups go first and the user last, because setuid gives up the privilege the other two calls
    // need.
    const bool switched =
        setgroups(0, nullptr) == 0 && setgid(run_as->second) == 0 && setuid(run_as->first) == 0;
    if (!switched) {
      static constexpr char kText[] = "e2e: cannot switch to the user asked for\n";
      // Descriptor 2 already leads to the error channel, or to the console when errors are joined
      // to the output, so the test can read the reason. The size leaves out the closing zero.
      [[maybe_unused]] ssize_t ignored = write(2, kText, sizeof kText - 1);
      _exit(127);
    }
  }
  // Coming after the change of user, this enters the directory with that user's permissions.
  if (chdir(working_dir) != 0) {
    static constexpr char kText[] = "e2e: cannot enter the working directory\n";
    [[maybe_unused]] ssize_t ignored = write(2, kText, sizeof kText - 1);
    _exit(127);
  }
  // execve returns only on failure. A relative `binary` is looked up from the working directory
  // entered above, not from the test's own.
  execve(binary, argv, envp);
  static constexpr char kText[] = "e2e: cannot run the program\n";
  [[maybe_unused]] ssize_t ignored = write(2, kText, sizeof kText - 1);
  _exit(127);
}

/// A terminal's settings; nullopt when `fd` is none or the kernel refuses.
std::optional<LineSettings> SettingsOf(int fd) {
  if (fd < 0) return std::nullopt;
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return std::nullopt;
  LineSettings line;
  line.input_flags = settings.c_iflag;
  line.output_flags = settings.c_oflag;
  line.control_flags = settings.c_cflag;
  line.local_flags = settings.c_lflag;
  line.control_chars.assign(std::begin(settings.c_cc), std::end(settings.c_cc));
  line.input_speed = static_cast<std::uint32_t>(cfgetispeed(&settings));
  line.output_speed = static_cast<std::uint32_t>(cfgetospeed(&settings));
  return line;
}

}  // namespace

// A constructor that throws gets no destructor call, so the descriptors already stored in members
// are closed here before the exception goes on.
DoorProcess::DoorProcess(const DoorOptions& options) {
  try {
    Start(options);
  } catch (...) {
    CloseAll();
    throw;
  }
}

// SIGKILL cannot be caught or ignored, so the blocking wait ends, and it also collects the child
// so that no zombie stays behind. Without the check of running_, a pid already collected could by
// now belong to another process.
DoorProcess::~DoorProcess() {
  if (running_) {
    kill(pid_, SIGKILL);
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseAll();
}

// The near ends go into members as soon as they exist, so that CloseAll finds them if a later step
// throws. The child's ends stay in local variables, except line_slave_fd_, which is kept for
// reading the line's settings.
void DoorProcess::Start(const DoorOptions& options) {
  int error_pipe[2] = {-1, -1};
  MakePipe(error_pipe);
  error_read_fd_ = error_pipe[0];
  error_.fd = error_read_fd_;

  int child_in = -1;
  int child_out = -1;
  int console_slave = -1;
  int input_pipe[2] = {-1, -1};
  int output_pipe[2] = {-1, -1};
  if (options.console == ConsoleKind::kPipes) {
    MakePipe(input_pipe);
    MakePipe(output_pipe);
    console_write_fd_ = input_pipe[1];
    console_read_fd_ = output_pipe[0];
    console_.fd = console_read_fd_;
    child_in = input_pipe[0];
    child_out = output_pipe[1];
  } else {
    std::string console_device;
    console_master_fd_ = OpenPseudoTerminal(console_device);
    SetWindowSize(console_master_fd_, options.rows, options.columns);
    console_slave = OpenSlave(console_device);
    // Taken before the fork, so these are the settings the child finds, not ones it has made.
    console_at_start_ = SettingsOf(console_slave);
    console_.fd = console_master_fd_;
    child_in = console_slave;
    child_out = console_slave;
  }

  if (options.caller_line && options.caller_line_socket) {
    // A socket pair has neither a device path nor terminal settings, so line_device_ and
    // line_at_start_ are not set in this branch.
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) ThrowErrno("socketpair");
    line_master_fd_ = ends[0];
    line_slave_fd_ = ends[1];
    line_.fd = line_master_fd_;
  } else if (options.caller_line) {
    line_master_fd_ = OpenPseudoTerminal(line_device_);
    line_slave_fd_ = OpenSlave(line_device_);
    MakeRaw(line_slave_fd_);
    line_.fd = line_master_fd_;
    // Read now: once the child runs, it may change them before the test looks.
    line_at_start_ = SettingsOf(line_slave_fd_);
  } else {
    // Without a caller's line the channel counts as ended from the start, so a wait on it gives up
    // when the child is gone instead of running to its deadline.
    line_.ended = true;
  }

  // The argument and environment arrays are built before the fork because allocating memory is not
  // async-signal-safe in the child.
  std::vector<std::string> argv_texts = {options.binary.string()};
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = ChildEnvironment(options, line_device_);
  std::vector<char*> argv = PointersTo(argv_texts);
  std::vector<char*> envp = PointersTo(env_texts);
  const std::string working_dir = options.working_dir.string();
  const std::string binary = options.binary.string();

  pid_ = fork();
  if (pid_ < 0) ThrowErrno("fork");
  if (pid_ == 0) {
    const InheritedLine line{line_slave_fd_,
                             options.caller_line ? options.caller_line_descriptor : -1};
    ExecChild(child_in, child_out, options.error_to_output ? child_out : error_pipe[1],
              options.console == ConsoleKind::kTerminal, line, options.run_as, working_dir.c_str(),
              binary.c_str(), argv.data(), envp.data());
  }
  running_ = true;

  // The child has its own copies of its ends.
  CloseFd(error_pipe[1]);
  CloseFd(input_pipe[0]);
  // While this process held a write end, reading that pipe would never report its end; an open
  // console slave would hold back the console's end in the same way. line_slave_fd_ does stay
  // open, so the caller's line gives no end merely because the child exits.
  CloseFd(output_pipe[1]);
  CloseFd(console_slave);
  // WriteAll must be able to stop at a full pipe and pump instead, so the near ends may not block.
  // The child's own ends are left as they are.
  for (int fd :
       {console_write_fd_, console_read_fd_, console_master_fd_, line_master_fd_, error_read_fd_}) {
    if (fd >= 0) SetNonBlocking(fd);
  }
}

// The channels hold copies of the descriptor numbers, so they are cleared as well; the system may
// soon give a closed number to another file.
void DoorProcess::CloseAll() {
  for (int* fd : {&console_write_fd_, &console_read_fd_, &console_master_fd_, &line_master_fd_,
                  &line_slave_fd_, &error_read_fd_}) {
    CloseFd(*fd);
  }
  for (Channel* channel : {&console_, &line_, &error_}) {
    channel->fd = -1;
    channel->ended = true;
  }
}

// If the test blocked on a full pipe while the child blocked on its own output, neither would
// move, so each refused write pumps before trying again. The deadline is checked only when nothing
// could be written. False can come after part of the bytes went out; an empty text gives true on
// an open descriptor.
bool DoorProcess::WriteAll(int fd, std::string_view bytes, milliseconds timeout) {
  if (fd < 0) return false;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    // Let the child drain its side while it waits to be read.
    PumpOnce(milliseconds(10));
  }
  return true;
}

// A terminal console uses its master for both directions, while pipes have a separate writing end.
// After CloseConsoleInput on pipes the descriptor is -1 and writing returns false.
bool DoorProcess::WriteConsole(std::string_view bytes, milliseconds timeout) {
  return WriteAll(console_master_fd_ >= 0 ? console_master_fd_ : console_write_fd_, bytes, timeout);
}

// With pipes the child now reads end of file. With a terminal console_write_fd_ is already -1, so
// nothing happens.
void DoorProcess::CloseConsoleInput() { CloseFd(console_write_fd_); }

bool DoorProcess::WriteLine(std::string_view bytes, milliseconds timeout) {
  return WriteAll(line_master_fd_, bytes, timeout);
}

// Closing the near end is what the child notices as the caller leaving. The channel lets go of the
// number first, so PumpOnce does not poll a closed descriptor. Text already received can still be
// searched, but LineSettingsNow gives nullopt from here on.
void DoorProcess::HangUpLine() {
  line_.fd = -1;
  line_.ended = true;
  CloseFd(line_master_fd_);
  CloseFd(line_slave_fd_);
}

// The allowance starts empty and its clock starts now, so time before this call earns no bytes. A
// rate of 0 turns pacing off.
void DoorProcess::PaceLine(int bytes_per_second) {
  line_bytes_per_second_ = bytes_per_second;
  line_allowance_ = 0.0;
  line_allowance_at_ = Clock::now();
}

// Elapsed time earns bytes and PumpOnce takes off what it reads. At 1000 bytes a second, 5 ms add
// 5, and the most that can be saved is 1000 * 20 / 1000 = 20. At 30 a second that sum is 0.6, so
// the floor of 1.0 is needed for a whole byte ever to come due.
std::size_t DoorProcess::LineAllowance() {
  if (line_stalled_) return 0;
  if (line_bytes_per_second_ == 0) return std::numeric_limits<std::size_t>::max();
  const Clock::time_point now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - line_allowance_at_).count();
  line_allowance_at_ = now;
  // A line that had nothing to send saves up no more than a step's worth.
  const double most =
      std::max(1.0, static_cast<double>(line_bytes_per_second_ * kPacedStep.count()) / 1000.0);
  line_allowance_ = std::min(most, line_allowance_ + elapsed * line_bytes_per_second_);
  // Only the returned number is cut to whole bytes; the fraction stays in line_allowance_, so slow
  // rates do not lose it between calls.
  return static_cast<std::size_t>(line_allowance_);
}

// A match uses up the text through its end: with "AB>AB>" received, a first wait for "AB>" leaves
// match_end at 3 and a second at 6. A failed wait leaves it alone. The search comes before the
// deadline check, so even a zero timeout finds text that is already there.
bool DoorProcess::WaitFor(Channel& channel, std::string_view text, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t at = channel.received.find(text, channel.match_end);
    if (at != std::string::npos) {
      channel.match_end = at + text.size();
      return true;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    // Once the channel and the child are both done, nothing more can come.
    if (channel.ended && !running_) return false;
    // The cast cuts to whole milliseconds, so the last 0.4 ms would become 0 and the loop would
    // spin; the extra one makes the call wait.
    PumpOnce(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1));
  }
}

// The winner is the match that ends first in the output, not the first in the list. With "No Yes"
// received and {"Yes", "No"} asked for, the ends are 6 and 2, so the result is 1 and match_end
// becomes 2, which leaves "Yes" for a later wait. On a tie the lower index stays.
int DoorProcess::WaitForLineAny(const std::vector<std::string_view>& texts, milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    int found = -1;
    std::size_t found_end = std::string::npos;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::size_t at = line_.received.find(texts[i], line_.match_end);
      if (at == std::string::npos) continue;
      const std::size_t end = at + texts[i].size();
      if (end < found_end) {
        found = static_cast<int>(i);
        found_end = end;
      }
    }
    if (found >= 0) {
      line_.match_end = found_end;
      return found;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return -1;
    // The copy in line_slave_fd_ keeps line_ from ending, so after the child's end this wait still
    // tends to run to its deadline unless HangUpLine was called.
    if (line_.ended && !running_) return -1;
    PumpOnce(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1));
  }
}

// Asks through the far end kept open here, so it shows what the child has set. It gives nullopt
// without a line, after HangUpLine, or for a socket.
std::optional<LineSettings> DoorProcess::LineSettingsNow() const {
  return SettingsOf(line_slave_fd_);
}

bool DoorProcess::WaitForConsole(std::string_view text, milliseconds timeout) {
  return WaitFor(console_, text, timeout);
}

bool DoorProcess::WaitForLine(std::string_view text, milliseconds timeout) {
  return WaitFor(line_, text, timeout);
}

// One round of waiting, reading and checking on the child. True means that bytes came or a channel
// ended; false means the round was quiet. Channels are still read after running_ turns false, so
// what the child wrote just before its end is not lost.
bool DoorProcess::PumpOnce(milliseconds timeout) {
  Channel* channels[] = {&console_, &line_, &error_};
  std::vector<pollfd> polled;
  std::vector<Channel*> owners;
  // Asked for once a round, because each call moves the allowance's clock. The same figure decides
  // both whether the line is polled and how much is read.
  const std::size_t line_allowance = LineAllowance();
  for (Channel* channel : channels) {
    if (channel->ended || channel->fd < 0) continue;
    // Polling a line that may not be read yet would return at once for its waiting bytes and make
    // the callers spin. Leaving them unread also lets the line fill up, so the child feels a slow
    // or stalled caller.
    if (channel == &line_ && line_allowance == 0) continue;
    polled.push_back(pollfd{channel->fd, POLLIN, 0});
    owners.push_back(channel);
  }
  if (running_) {
    int wait_status = 0;
    // waitpid gives 0 while the child runs. Once it gives the pid, the kernel has forgotten the
    // status, so Reap has to record it now.
    if (waitpid(pid_, &wait_status, WNOHANG) == pid_) Reap(wait_status);
  }
  if (polled.empty()) {
    // With nothing to poll, a short sleep keeps the callers from spinning while they wait for the
    // child to end.
    if (running_) usleep(static_cast<useconds_t>(std::min<long long>(timeout.count(), 20) * 1000));
    return false;
  }
  // While the child runs, wake up now and then to notice its end; a paced
  // line takes its next bytes a step later.
  long long slice = running_ ? std::min<long long>(timeout.count(), 50) : timeout.count();
  // For a timeout of 200 ms a running child brings the slice down to 50, and a paced line brings
  // it down to 20.
  if (line_bytes_per_second_ != 0 && !line_stalled_) {
    slice = std::min<long long>(slice, kPacedStep.count());
  }
  const int ready = poll(polled.data(), polled.size(), static_cast<int>(slice));
  if (ready <= 0) return false;

  bool any = false;
  for (std::size_t i = 0; i < polled.size(); ++i) {
    // poll reports hang-ups and errors even though only POLLIN was asked for; the read below then
    // tells an end from data.
    if (polled[i].revents == 0) continue;
    Channel& channel = *owners[i];
    char buffer[4096];
    // An unpaced line has the largest possible allowance, so the buffer's size is the limit there.
    const std::size_t room =
        &channel == &line_ ? std::min(line_allowance, sizeof buffer) : sizeof buffer;
    const ssize_t got = read(channel.fd, buffer, room);
    if (got > 0) {
      channel.received.append(buffer, static_cast<std::size_t>(got));
      if (&channel == &line_ && line_bytes_per_second_ != 0) {
        line_allowance_ -= static_cast<double>(got);
      }
      any = true;
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      // End of a pipe, or EIO on a terminal whose far side all closed.
      channel.ended = true;
      // An end counts as progress, so the draining loop in WaitForExit goes on to the other
      // channels instead of stopping here.
      any = true;
    }
  }
  return any;
}

// Runs for the whole duration whatever arrives, unlike the waits, which return on a match.
void DoorProcess::Pump(milliseconds duration) {
  const Clock::time_point deadline = Clock::now() + duration;
  for (Clock::time_point now = Clock::now(); now < deadline; now = Clock::now()) {
    PumpOnce(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1));
  }
}

void DoorProcess::Signal(int signal_number) const {
  if (running_) kill(pid_, signal_number);
}

bool DoorProcess::WaitUntilStopped(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running_) {
    // With WNOHANG and nothing to report, waitid succeeds and leaves si_pid at 0, so the pid has
    // to be compared as well as the result.
    siginfo_t info = {};
    // WNOWAIT leaves the stop to be reported again, so nothing else that
    // waits for the child misses it.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Keeps the child's output moving and notices its end, which finishes the loop with false.
    PumpOnce(milliseconds(1));
  }
  return false;
}

// Death by a signal also sets `exited`; `signal` rather than `code` then tells how it went.
void DoorProcess::Reap(int wait_status) {
  running_ = false;
  if (WIFEXITED(wait_status)) {
    status_.exited = true;
    status_.code = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    status_.exited = true;
    status_.signal = WTERMSIG(wait_status);
  }
}

// A child still running at the deadline is killed, so it is gone in every case when this returns.
// A second call finds running_ false, drains again and returns the same status.
ExitStatus DoorProcess::WaitForExit(milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (running_ && Clock::now() < deadline) PumpOnce(milliseconds(50));
  if (running_) {
    kill(pid_, SIGKILL);
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
    }
    Reap(wait_status);
    // Reap has just recorded the forced end as an ordinary one, so this must come after it to keep
    // a timeout distinct.
    status_.exited = false;
    status_.timed_out = true;
  }
  // Take what the child wrote before it ended; a descriptor that a
  // grandchild or this process still holds open gives no end, so stop once
  // nothing more comes. A paced line gives up the rest as it comes.
  line_bytes_per_second_ = 0;
  // Limits the drain as a whole, in case a grandchild goes on writing without a quiet moment.
  const Clock::time_point drain_deadline =
      Clock::now() + quipwall::testing::Scaled(milliseconds(2000));
  while (Clock::now() < drain_deadline && PumpOnce(milliseconds(50))) {
  }
  return status_;
}

std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A '0' in kForm stands for a digit and other characters must match exactly. Only the shape is
// checked: "99-99-9999 99:99:99" passes.
bool IsDateAndTime(std::string_view text) {
  constexpr std::string_view kForm = "00-00-0000 00:00:00";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

std::string PostLine(std::string_view author) { return "Written by " + std::string(author); }

// Expects the label, the author up to the line end, a line of 77 dashes, then the text up to the
// pause prompt; if one is absent the result is nullopt. The text keeps its own line ends,
// including one just before the pause.
std::optional<LogonShowing> ParseLogonShowing(std::string_view output) {
  const std::size_t label = output.find(kAuthorLabel);
  if (label == std::string_view::npos) return std::nullopt;
  const std::size_t author_start = label + kAuthorLabel.size();
  const std::size_t author_end = output.find("\r\n", author_start);
  if (author_end == std::string_view::npos) return std::nullopt;
  const std::string rule_line = std::string(77, '-') + "\r\n";
  // The rule line is 77 dashes and two line-end bytes, 79 in all: with author_end at 30 it starts
  // at 32 and the text at 111.
  const std::size_t text_start = author_end + 2 + rule_line.size();
  if (output.compare(author_end + 2, rule_line.size(), rule_line) != 0) return std::nullopt;
  const std::size_t pause = output.find(kPause, text_start);
  if (pause == std::string_view::npos) return std::nullopt;
  return LogonShowing{std::string(output.substr(author_start, author_end - author_start)),
                      std::string(output.substr(text_start, pause - text_start))};
}

namespace {

// Empty text is refused, so a log line with nothing between its brackets does not pass as having a
// pid.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

/// `text` as a log line when it has the log's form.
std::optional<LogLine> ParseLogLine(const std::string& text) {
  // yyyy-mm-dd hh:mm:ss sfquipw2[pid]: event
  constexpr std::string_view kProgram = " sfquipw2[";
  // Ten characters of date, a space and eight of time. The length check below makes the fixed
  // positions valid to index.
  constexpr std::size_t kStampLength = 19;
  if (text.size() < kStampLength + kProgram.size()) return std::nullopt;
  const std::string date = text.substr(0, 10);
  const std::string time = text.substr(11, 8);
  const bool date_ok = AllDigits(date.substr(0, 4)) && date[4] == '-' &&
                       AllDigits(date.substr(5, 2)) && date[7] == '-' && AllDigits(date.substr(8));
  const bool time_ok = AllDigits(time.substr(0, 2)) && time[2] == ':' &&
                       AllDigits(time.substr(3, 2)) && time[5] == ':' && AllDigits(time.substr(6));
  if (!date_ok || text[10] != ' ' || !time_ok) return std::nullopt;
  if (text.compare(kStampLength, kProgram.size(), kProgram) != 0) return std::nullopt;
  // kProgram has 10 characters, so the pid starts at 29. With "]: " found at 33 the pid is four
  // digits long and the event starts at 36. The first "]: " counts, so the event may contain
  // another.
  const std::size_t pid_start = kStampLength + kProgram.size();
  const std::size_t pid_end = text.find("]: ", pid_start);
  if (pid_end == std::string::npos) return std::nullopt;
  const std::string pid = text.substr(pid_start, pid_end - pid_start);
  if (!AllDigits(pid)) return std::nullopt;
  LogLine line;
  line.well_formed = true;
  line.date = date;
  line.time = time;
  line.pid = std::stol(pid);
  line.event = text.substr(pid_end + 3);
  line.text = text;
  return line;
}

}  // namespace

// Lines that do not fit the form are kept with only their text set, so a test can see damage
// instead of missing it. An absent file reads as empty and gives no lines.
std::vector<LogLine> ReadLog(const std::filesystem::path& path) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<LogLine> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::string text =
        bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A last piece without a newline counts as broken even if its text would parse, since its
    // writing was not finished. "A\n" gives one line and no empty one after it.
    std::optional<LogLine> parsed = end == std::string::npos ? std::nullopt : ParseLogLine(text);
    if (parsed) {
      lines.push_back(std::move(*parsed));
    } else {
      LogLine broken;
      broken.text = text;
      lines.push_back(std::move(broken));
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Picks one process's events out of a log that several may share, in the order they were written.
std::vector<std::string> EventsOf(const std::vector<LogLine>& log, long pid) {
  std::vector<std::string> events;
  for (const LogLine& line : log) {
    if (line.well_formed && line.pid == pid) events.push_back(line.event);
  }
  return events;
}

std::optional<LineSettings> TerminalSettingsOf(int fd) { return SettingsOf(fd); }

// Opening the /proc link gives a new open file of its own on the same terminal or file, so flags
// set on it do not touch the child's. The result is -1 with errno on failure; otherwise the caller
// closes it.
int ReopenChildDescriptor(pid_t pid, int fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  return open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, because writing to a failed stream leaves it failed.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

BoardFolder::BoardFolder() : dir_(std::make_unique<quipwall::testing::ScopedTempDir>()) {
  // ExecChild enters this folder before it runs the program, so it has to exist before the first
  // visit.
  std::filesystem::create_directories(DoorDir());
  std::filesystem::create_directories(Path("SF/WORK"));
  std::filesystem::create_directories(Path("SF/DISPLAY"));
}

BoardFolder::~BoardFolder() = default;

std::filesystem::path BoardFolder::Path(std::string_view relative) const {
  return dir_->path() / relative;
}

std::filesystem::path BoardFolder::DoorDir() const { return dir_->path() / "DOOR"; }

std::string BoardFolder::DoorFile(std::string_view name) const {
  return ReadFileBytes(DoorDir() / name);
}

void BoardFolder::WriteDoorFile(std::string_view name, std::string_view bytes) const {
  WriteFileBytes(DoorDir() / name, bytes);
}

// With both variables set, runs 0, 2, 4 see the board at its own path and runs 1, 3, 5 through the
// other mount. A board at /m/b with the mount /m gives "b" and so other/b. The counter is atomic,
// so concurrent calls get different turns.
std::filesystem::path BoardFolder::NextRunsView() const {
  const unsigned run = runs_.fetch_add(1);
  const char* mount = std::getenv("QUIPWALL_E2E_MOUNT");
  const char* other = std::getenv("QUIPWALL_E2E_OTHER_MOUNT");
  if (run % 2 == 0 || mount == nullptr || other == nullptr || *mount == '\0' || *other == '\0') {
    return dir_->path();
  }
  const std::filesystem::path inside = dir_->path().lexically_relative(mount);
  // An empty result means the two paths cannot be related, and a leading ".." means the board lies
  // outside the mount; joining either to the other mount would name the wrong folder.
  if (inside.empty() || *inside.begin() == "..") {
    throw std::runtime_error("the board " + dir_->path().string() + " is not inside " + mount +
                             " (set TMPDIR inside QUIPWALL_E2E_MOUNT)");
  }
  return std::filesystem::path(other) / inside;
}

// The drop file must be written before this call, as it may be copied here. "SF/NODE1/SFDOORS.DAT"
// becomes the argument C:\SF\NODE1\SFDOORS.DAT, while the working directory and the drive's folder
// both use the view chosen for this run.
DoorOptions BoardFolder::VisitOptions(std::string_view relative_drop_file) const {
  std::string dos_path = "C:\\";
  for (char c : relative_drop_file) dos_path += c == '/' ? '\\' : c;
  const std::filesystem::path board = NextRunsView();
  if (board != dir_->path()) {
    // A node's drop file is written on its own machine, so the door reads
    // it fresh: written through the other mount, another mount's cache may
    // still hold the last caller's.
    WriteFileBytes(board / relative_drop_file, ReadFileBytes(Path(relative_drop_file)));
  }
  DoorOptions options;
  options.working_dir = board / "DOOR";
  options.args = {dos_path};
  options.env = {{"QUIPWALL_DRIVE_C", board.string()}};
  options.caller_line = true;
  return options;
}

DoorOptions BoardFolder::LogonOptions() const {
  // Takes a turn from the same counter as VisitOptions, so each call to either one changes which
  // mount the next run sees.
  const std::filesystem::path board = NextRunsView();
  DoorOptions options;
  options.working_dir = board / "DOOR";
  options.args = {"/SEND"};
  options.env = {{"QUIPWALL_DRIVE_C", board.string()}};
  options.caller_line = true;
  return options;
}

// Waiting for the prompt first keeps keys from reaching the door before it asks. A failed ASSERT
// returns only from this function, so the test itself goes on unless it checks for a fatal
// failure.
void Answer(DoorProcess& door, std::string_view prompt, std::string_view keys) {
  ASSERT_TRUE(door.WaitForLine(prompt)) << "never saw: " << prompt << "\nline so far:\n"
                                        << door.LineOutput();
  ASSERT_TRUE(door.WriteLine(keys));
}

// The watch is on the folder because Set replaces the file by renaming, and a watch on the file
// would stay with the old one. IN_CLOSE_NOWRITE reports the closing of a file opened only for
// reading, which is counted as one look.
TestClock::TestClock(const BoardFolder& board, double seconds)
    : path_(board.Path("clock")), watch_fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  if (watch_fd_ < 0 ||
      inotify_add_watch(watch_fd_, path_.parent_path().c_str(), IN_CLOSE_NOWRITE) < 0) {
    throw std::runtime_error("no inotify watch on " + path_.parent_path().string() + ": " +
                             std::strerror(errno));
  }
  Set(seconds);
}

TestClock::~TestClock() {
  if (watch_fd_ >= 0) close(watch_fd_);
}

// The time is written beside the file and renamed over it, so a reader finds either the old text
// or the new one, not half of one; 1.5 is stored as "1.50". The final call throws away the looks
// noted so far, so that later counts start from the new time.
void TestClock::Set(double seconds) const {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f\n", seconds);
  const std::filesystem::path temporary = path_.string() + ".new";
  WriteFileBytes(temporary, text);
  std::filesystem::rename(temporary, path_);
  LooksSinceLastCount();
}

int TestClock::LooksSinceLastCount() const {
  const std::string name = path_.filename().string();
  int looks = 0;
  // The events are read in place through a cast, so the buffer needs their alignment.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(watch_fd_, buffer, sizeof buffer);
    if (got <= 0) return looks;
    // Events differ in length: a fixed head, then `len` bytes of name padded with zeros. Stepping
    // by both reaches the next one.
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The folder's other files raise events too, so only the clock's own name counts.
      if (event->len > 0 && name == event->name) ++looks;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

// Looks made since the last Set or count are included, even those before this call. Each pass
// pumps the door so that it does not stall on its output; a door that ends first gives false.
bool TestClock::WaitForLooks(DoorProcess& door, int looks, milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int seen = 0;
  while (door.Running() && std::chrono::steady_clock::now() < deadline) {
    seen += LooksSinceLastCount();
    if (seen >= looks) return true;
    door.Pump(milliseconds(10));
  }
  return false;
}

// Works on its own copy of the options. The entry is added last, so it replaces an earlier one of
// the same name in the child's environment.
DoorOptions TestClock::On(DoorOptions options) const {
  options.binary = QUIPWALL_TEST_CLOCK_BINARY;
  options.env.emplace_back("QUIPWALL_TEST_CLOCK", path_.string());
  return options;
}

void WriteFoundedBoard(const BoardFolder& board, const SetupFields& setup,
                       std::string_view founder) {
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, founder));
  // The author named in the text is the one passed to PostRecordBytes above, so the two files
  // agree.
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"~7" + PostLine(founder)}));
  DropFileFields logon;
  logon.ansi = "FALSE";
  WriteFileBytes(board.Path("SF/SFDOORS.DAT"), DropFileBytes(logon));
}

// The returned path is relative to the board, the form VisitOptions takes; node 2 gives
// "SF/NODE2/SFDOORS.DAT".
std::string WriteNodeDropFile(const BoardFolder& board, int node, std::string_view caller,
                              std::string_view security) {
  std::string drop = "SF/NODE" + std::to_string(node) + "/SFDOORS.DAT";
  DropFileFields fields;
  fields.caller_name = std::string(caller);
  fields.ansi = "FALSE";
  fields.security = std::string(security);
  WriteFileBytes(board.Path(drop), DropFileBytes(fields));
  return drop;
}

void PostFromNode(const BoardFolder& board, int node, const std::string& caller,
                  std::string_view security, bool secret) {
  const std::string drop = WriteNodeDropFile(board, node, caller, security);
  DoorProcess visit(board.VisitOptions(drop));
  // Each row holds the keys to send and the text to wait for afterwards, so no keys go out before
  // the previous wait has matched. The first row sends nothing and waits for the menu. If a step
  // fails, the early return destroys `visit`, which kills the door.
  const std::vector<std::pair<std::string, std::string>> script = {
      {"", std::string(kMenuPrompt)},    {"E", std::string(kBegin)},
      {PostLine(caller) + "\r", " 2  "}, {"\r", std::string(kSaveNow)},
      {"Y", std::string(kSecretly)},     {secret ? "Y" : "N", std::string(kMenuPrompt)}};
  for (const auto& [keys, wait] : script) {
    if (!keys.empty()) {
      ASSERT_TRUE(visit.WriteLine(keys));
    }
    ASSERT_TRUE(visit.WaitForLine(wait)) << wait << "\n" << visit.LineOutput();
  }
  ASSERT_TRUE(visit.WriteLine("Q"));
  ASSERT_TRUE(visit.WaitForExit().exited);
}

void WriteCallerFiles(const BoardFolder& board) {
  WriteFileBytes(board.Path("SF/SFDOORS.DAT"), DropFileBytes({}));
  DropFileFields sysop;
  sysop.security = "100";
  WriteFileBytes(board.Path("SF/NODE1/SFDOORS.DAT"), DropFileBytes(sysop));
  // The records follow each other with nothing between them, so their order here is their order in
  // the file.
  WriteFileBytes(board.Path("SF/WORK/SFUSERS.PTR"),
                 UserPointerRecord("Mary Jones") + UserPointerRecord("Bob Other"));
}

}  // namespace quipwall::e2e
