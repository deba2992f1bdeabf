#include "door/error_traps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/program_end.h"

namespace quipwall {
namespace {

/// A failure with `code` about a file of its own, for telling failures apart.
RunTimeFailure Failing(int code) {
  return RunTimeFailure{code, "open", "/board/" + std::to_string(code),
                        "reason " + std::to_string(code)};
}

/// A handler that notes "<name>:<code> <host path>: <reason>" and asks for
/// a retry.
TrapHandler Recording(std::vector<std::string>& log, const std::string& name) {
  return [&log, name](const RunTimeFailure& failure) {
    log.push_back(name + ":" + std::to_string(failure.code) + " " + failure.host_path + ": " +
                  failure.reason);
    return TrapAction::kRetry;
  };
}

TEST(ErrorTrapsTest, InnermostArmedTrapGetsTheWholeFailure) {
  ErrorTraps traps;
  std::vector<std::string> log;
  TrapGuard program_wide(traps, Recording(log, "program"));
  {
    TrapGuard local(traps, Recording(log, "local"));
    EXPECT_EQ(traps.Raise(Failing(53)), TrapAction::kRetry);
  }
  // With the local trap disarmed, the program-wide one hears again.
  EXPECT_EQ(traps.Raise(Failing(61)), TrapAction::kRetry);
  EXPECT_EQ(log, (std::vector<std::string>{"local:53 /board/53: reason 53",
                                           "program:61 /board/61: reason 61"}));
}

TEST(ErrorTrapsTest, FailureWithNoTrapArmedEndsTheProgram) {
  ErrorTraps traps;
  EXPECT_TRUE(traps.empty());
  EXPECT_THROW(traps.Raise(Failing(57)), ProgramEnd);
  {
    TrapGuard guard(traps, [](const RunTimeFailure&) { return TrapAction::kRetry; });
    EXPECT_FALSE(traps.empty());
  }
  EXPECT_TRUE(traps.empty());
  EXPECT_THROW(traps.Raise(Failing(57)), ProgramEnd);
}

TEST(ErrorTrapsTest, TrapThatEndsTheProgramUnwindsAndDisarmsItself) {
  ErrorTraps traps;
  std::vector<std::string> log;
  TrapGuard program_wide(traps, Recording(log, "program"));
  try {
    TrapGuard ending(traps, [](const RunTimeFailure&) -> TrapAction { throw ProgramEnd{}; });
    traps.Raise(Failing(70));
    ADD_FAILURE() << "an ending trap returned";
  } catch (const ProgramEnd&) {
  }
  traps.Raise(Failing(76));
  EXPECT_EQ(log, std::vector<std::string>{"program:76 /board/76: reason 76"});
}

TEST(ErrorTrapsTest, HandlerMayArmAndDisarmTrapsWhileItRuns) {
  ErrorTraps traps;
  std::vector<std::string> log;
  // The set-up's trap asks the sysop, which may itself arm a trap around
  // its own reads; the running handler must survive the stack changing.
  TrapGuard outer(traps, [&](const RunTimeFailure& failure) {
    for (int i = 0; i < 8; ++i) traps.Push(Recording(log, "nested"));
    traps.Raise(Failing(failure.code + 1));
    for (int i = 0; i < 8; ++i) traps.Pop();
    log.push_back("outer:" + std::to_string(failure.code));
    return TrapAction::kRetry;
  });
  EXPECT_EQ(traps.Raise(Failing(52)), TrapAction::kRetry);
  EXPECT_EQ(log, (std::vector<std::string>{"nested:53 /board/53: reason 53", "outer:52"}));
}

}  // namespace
}  // namespace quipwall
