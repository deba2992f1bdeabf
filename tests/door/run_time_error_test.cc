#include "door/run_time_error.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "doorkit/program_end.h"
#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

using testing::FakePlatform;
using testing::ScopedTempDir;

std::string TrimmedRow(const Console& console, int row) {
  std::string text = console.Screen().RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class RunTimeErrorTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  LinuxDosFiles files_{DriveMap(), dir_.path()};
  FakePlatform fakes_{files_};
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
