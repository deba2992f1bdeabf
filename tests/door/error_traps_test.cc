#include "door/error_traps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/program_end.h"

namespace quipwall {
namespace {

/// A handler that notes "<name>:<code>" and asks for a retry.
TrapHandler Recording(std::vector<std::string>& log, const std::string& name) {
  return [&log, name](int code) {
    log.push_back(name + ":" + std::to_string(code));
    return TrapAction::kRetry;
  };
}

TEST(ErrorTrapsTest, InnermostArmedTrapGetsTheCode) {
  ErrorTraps traps;
  std::vector<std::string> log;
  TrapGuard program_wide(traps, Recording(log, "program"));
  {
    TrapGuard local(traps, Recording(log, "local"));
    EXPECT_EQ(traps.Raise(53), TrapAction::kRetry);
  }
  // With the local trap disarmed, the program-wide one hears again.
  EXPECT_EQ(traps.Raise(61), TrapAction::kRetry);
  EXPECT_EQ(log, (std::vector<std::string>{"local:53", "program:61"}));
}

TEST(ErrorTrapsTest, FailureWithNoTrapArmedEndsTheProgram) {
  ErrorTraps traps;
  EXPECT_TRUE(traps.empty());
  EXPECT_THROW(traps.Raise(57), ProgramEnd);
  {
    TrapGuard guard(traps, [](int) { return TrapAction::kRetry; });
    EXPECT_FALSE(traps.empty());
  }
  EXPECT_TRUE(traps.empty());
  EXPECT_THROW(traps.Raise(57), ProgramEnd);
}

TEST(ErrorTrapsTest, TrapThatEndsTheProgramUnwindsAndDisarmsItself) {
  ErrorTraps traps;
  std::vector<std::string> log;
  TrapGuard program_wide(traps, Recording(log, "program"));
  try {
    TrapGuard ending(traps, [](int) -> TrapAction { throw ProgramEnd{}; });
    traps.Raise(70);
    ADD_FAILURE() << "an ending trap returned";
  } catch (const ProgramEnd&) {
  }
  traps.Raise(76);
  EXPECT_EQ(log, std::vector<std::string>{"program:76"});
}

TEST(ErrorTrapsTest, HandlerMayArmAndDisarmTrapsWhileItRuns) {
  ErrorTraps traps;
  std::vector<std::string> log;
  // The set-up's trap asks the sysop, which may itself arm a trap around
  // its own reads; the running handler must survive the stack changing.
  TrapGuard outer(traps, [&](int code) {
    for (int i = 0; i < 8; ++i) traps.Push(Recording(log, "nested"));
    traps.Raise(code + 1);
    for (int i = 0; i < 8; ++i) traps.Pop();
    log.push_back("outer:" + std::to_string(code));
    return TrapAction::kRetry;
  });
  EXPECT_EQ(traps.Raise(52), TrapAction::kRetry);
  EXPECT_EQ(log, (std::vector<std::string>{"nested:53", "outer:52"}));
}

}  // namespace
}  // namespace quipwall
