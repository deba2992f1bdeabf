#include "sysop/tool_door.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_files.h"
#include "doorkit/program_end.h"
#include "fakes/temp_folder_test.h"
#include "platform/result.h"

// A tool's door over a real folder: a file failure ends the tool's work
// where it would end a run of the door, and comes back as a value.
namespace quipwall {
namespace {

class ToolDoorTest : public testing::TempFolderTest {
 protected:
  ToolDoor tool_{files_, fakes_.clock, false, 20};
};

TEST_F(ToolDoorTest, AFileFailureStopsTheWorkThereAndComesBackWhole) {
  bool went_on = false;
  const Result<int> stopped = tool_.Run([&] {
    OpenTextReaderTrapped(tool_.door(), "SFQUIPWL.DFT");
    went_on = true;
    return 0;
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.failure(),
            (RunTimeFailure{run_time_error::kFileNotFound, "open",
                            (dir_.path() / "SFQUIPWL.DFT").string(), "No such file or directory"}));
  EXPECT_FALSE(went_on) << "nothing after the failed operation runs";

  // The failure went with its result: the next work starts clean.
  const Result<int> value = tool_.Run([] { return 7; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  const Status done = tool_.Run([&] { AppendTrapped(tool_.door(), "NOTES.TXT", "x"); });
  EXPECT_TRUE(done.ok()) << DescribeFailure(done.failure());
  EXPECT_EQ(dir_.ReadFile("NOTES.TXT"), "x");
}

TEST_F(ToolDoorTest, AnEndNoFailureCausedIsNotTakenForOne) {
  EXPECT_THROW(static_cast<void>(tool_.Run([&] { EndProgram(tool_.door().kit); })), ProgramEnd);
}

}  // namespace
}  // namespace quipwall
