#include "door/run_time_error.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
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
  door_.kit.port_opened = true;
  EXPECT_THROW(ShowRunTimeErrorAndEnd(door_, 61), ProgramEnd);
  EXPECT_EQ(fakes_.serial.close_calls, 1);
  EXPECT_EQ(TrimmedRow(fakes_.console, 2), " 61");
}

}  // namespace
}  // namespace quipwall
