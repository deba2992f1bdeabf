#include "platform/process.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

namespace quipwall {
namespace {

/// Sets up a child's descriptors and gives the line setting to ask about;
/// nullopt when the set-up failed.
using Arrangement = std::function<std::optional<std::string>()>;

/// What StandardErrorIsCallerLine says in a child arranged by `arrange`:
/// 1 yes, 0 no, -1 when the child went wrong.
int AnswerInChild(const Arrangement& arrange) {
  const pid_t child = fork();
  if (child == 0) {
    const std::optional<std::string> setting = arrange();
    if (!setting) _exit(2);
    _exit(StandardErrorIsCallerLine(*setting) ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return -1;
  }
  return WEXITSTATUS(status);
}

/// A fresh pipe's write end on `fd`.
bool PipeOn(int fd) {
  int ends[2] = {-1, -1};
  return pipe(ends) == 0 && dup2(ends[1], fd) == fd;
}

/// A fresh pseudo-terminal's far side opened on each of `fds`; its path,
/// or nullopt.
std::optional<std::string> TerminalOn(std::initializer_list<int> fds) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return std::nullopt;
  const char* name = ptsname(master);
  if (name == nullptr) return std::nullopt;
  for (int fd : fds) {
    const int slave = open(name, O_RDWR | O_NOCTTY);
    if (slave < 0 || dup2(slave, fd) != fd) return std::nullopt;
  }
  return std::string(name);
}

std::optional<std::string> If(bool arranged, std::string setting) {
  if (!arranged) return std::nullopt;
  return setting;
}

// Standard error reaches the caller exactly when it is the caller's line:
// then nothing meant for the sysop may go there.
TEST(StandardErrorIsCallerLineTest, TrueOnlyWhenDescriptorTwoIsTheCallersConnection) {
  struct Case {
    const char* name;
    Arrangement arrange;
    int is_line;
  };
  const Case cases[] = {
      {"stdio, all three one terminal",
       [] {
         return If(TerminalOn({0, 1, 2}).has_value(), "stdio");
       },
       1},
      {"stdio, standard error on the output pipe",
       [] { return If(PipeOn(1) && dup2(1, 2) == 2, "stdio"); }, 1},
      {"stdio, standard error a pipe of its own",
       [] { return If(PipeOn(1) && PipeOn(2), "stdio"); }, 0},
      {"stdio, standard error closed", [] { return If(PipeOn(1) && close(2) == 0, "stdio"); }, 0},
      {"socket:5 on standard error's pipe",
       [] { return If(PipeOn(2) && dup2(2, 5) == 5, "socket:5"); }, 1},
      {"fd:2 itself", [] { return If(PipeOn(2), "fd:2"); }, 1},
      {"fd:5 elsewhere", [] { return If(PipeOn(2) && PipeOn(5), "fd:5"); }, 0},
      {"a device that is standard error", [] { return TerminalOn({2}); }, 1},
      {"a device that is not", [] { return If(PipeOn(2), "/dev/null"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerInChild(c.arrange), c.is_line);
  }
}

// What a descriptor is decides whether a board's caller can be on it.
TEST(DescriptorKindTest, TellsSocketsPseudoTerminalsPipesAndTheRestApart) {
  int sockets[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  int pipes[2] = {-1, -1};
  ASSERT_EQ(pipe(pipes), 0);
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  EXPECT_EQ(DescriptorKindOf(sockets[0]), DescriptorKind::kSocket);
  EXPECT_EQ(DescriptorKindOf(pipes[0]), DescriptorKind::kPipe);
  EXPECT_EQ(DescriptorKindOf(slave), DescriptorKind::kPseudoTerminal);
  EXPECT_EQ(DescriptorKindOf(null), DescriptorKind::kOther) << "a device that is no terminal";
  EXPECT_EQ(DescriptorKindOf(-1), DescriptorKind::kNotOpen);
  for (const int fd : {sockets[0], sockets[1], pipes[0], pipes[1], master, slave, null}) close(fd);
  EXPECT_EQ(DescriptorKindOf(null), DescriptorKind::kNotOpen);
}

// Standard input can carry a board's caller when it is a socket, a pipe or
// a pseudo-terminal; never /dev/null or a closed descriptor.
TEST(DescriptorKindTest, StandardInputCanBeACallerOnlyOnWhatCarriesOne) {
  struct Case {
    const char* what;
    std::function<bool()> arrange;
    bool can_be_caller;
  };
  const Case cases[] = {
      {"a pipe", [] { return PipeOn(STDIN_FILENO); }, true},
      {"a pseudo-terminal", [] { return TerminalOn({STDIN_FILENO}).has_value(); }, true},
      {"a socket",
       [] {
         int ends[2] = {-1, -1};
         return socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0 &&
                dup2(ends[0], STDIN_FILENO) == STDIN_FILENO;
       },
       true},
      {"/dev/null",
       [] {
         const int fd = open("/dev/null", O_RDONLY);
         return fd >= 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO;
       },
       false},
      {"closed", [] { return close(STDIN_FILENO) == 0; }, false},
  };
  for (const Case& c : cases) {
    const pid_t child = fork();
    if (child == 0) {
      if (!c.arrange()) _exit(2);
      _exit(StandardInputCanBeCaller() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.can_be_caller ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace quipwall
