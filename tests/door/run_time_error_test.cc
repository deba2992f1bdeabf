/*
 * Checks what a run-time failure does to a run. ShowRunTimeErrorAndEnd closes the port, shows the
 * code and throws ProgramEnd. RaiseTrapped logs the failure and hands it to the trap set on
 * `door_.traps`, whose answer decides whether the run goes on.
 */
#include "door/run_time_error.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "door/error_traps.h"
#include "doorkit/program_end.h"
#include "fakes/screen_text.h"
#include "fakes/temp_folder_test.h"

namespace quipwall {
namespace {

using testing::TrimmedRow;

class RunTimeErrorTest : public testing::TempFolderTest {
 protected:
  Door door_{fakes_.platform()};
};

TEST_F(RunTimeErrorTest, ProgramWideTrapReleasesAnOpenedPort) {
  door_.kit.state.PortNumber = 1;
  // Marking the port as opened is enough: the test then expects exactly one close on the fake
  // serial port.
  door_.kit.port_opened = true;
  EXPECT_THROW(ShowRunTimeErrorAndEnd(door_, RunTimeFailure{61, "replace", "/x/SFQUIPWL.TXT",
                                                            "No space left on device"}),
               ProgramEnd);
  EXPECT_EQ(fakes_.serial.close_calls, 1);
  EXPECT_EQ(TrimmedRow(fakes_.console, 2), " 61");
}

// Every trapped failure leaves its line in the log; the run has ended on
// it only when the trap ended the program, not when the trap retried.
TEST_F(RunTimeErrorTest, ATrappedFailureIsLoggedAndEndsTheRunOnlyWhenTheTrapEndsIt) {
  // The 9 is the number in brackets in the log lines expected below.
  door_.log.Configure(std::nullopt, 9);
  RunTimeFailure failure;
  failure.code = 70;
  failure.operation = "open";
  failure.host_path = "/srv/bbs/door/SFQUIPWL.DAT";
  failure.reason = "Permission denied";
  const std::string line =
      "error 70 (permission denied): cannot open /srv/bbs/door/SFQUIPWL.DAT: Permission denied";
  {
    RunTimeFailure handed;
    // The guard holds the trap only for its block, so the second raise meets the ending trap
    // alone.
    const TrapGuard retrying(door_.traps, [&handed](const RunTimeFailure& raised) {
      handed = raised;
      return TrapAction::kRetry;
    });
    EXPECT_EQ(RaiseTrapped(door_, failure), TrapAction::kRetry);
    EXPECT_EQ(handed, failure);
  }
  EXPECT_FALSE(door_.log.EndedOnError());
  // The first failure is already in the log file, but the report stays empty until a failure ends
  // the run.
  EXPECT_EQ(door_.log.Report(), "");
  {
    const TrapGuard ending(door_.traps,
                           [this](const RunTimeFailure&) -> TrapAction { EndProgram(door_.kit); });
    EXPECT_THROW(RaiseTrapped(door_, failure), ProgramEnd);
  }
  EXPECT_TRUE(door_.log.EndedOnError());
  EXPECT_EQ(door_.log.Report(), "sfquipw2: " + line + "\n");
  // Two equal lines, one for each raise: the retried failure is logged just like the one that
  // ended the run.
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.LOG"), "2026-12-23 12:00:00 sfquipw2[9]: " + line + "\n" +
                                               "2026-12-23 12:00:00 sfquipw2[9]: " + line + "\n");
}

}  // namespace
}  // namespace quipwall
