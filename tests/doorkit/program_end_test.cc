#include "doorkit/program_end.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/kit_test.h"

namespace quipwall {
namespace {

using ProgramEndTest = KitTest;

TEST_F(ProgramEndTest, ReleasePortClosesOnlyAPortOpenedInThisRun) {
  struct Case {
    std::int16_t port_number;
    bool opened;
    int expected_closes;
  };
  const Case cases[] = {
      {0, false, 0},  // a local caller
      {0, true, 0},   // OpenPort with port 0 notes only that no port is in use
      {2, false, 0},  // an error before the port was opened
      {2, true, 1},  {0x3F8, true, 1},
  };
  for (const Case& c : cases) {
    testing::FakeSerialKit serial;
    DoorKit case_kit{Platform{fakes.console, serial, files, fakes.clock, fakes.key_wait}};
    DoorInit(case_kit);
    case_kit.state.PortNumber = c.port_number;
    if (c.opened) {
      std::int16_t irq = 0;
      serial.OpenPort(c.port_number, irq, 8, 0, 0, 3, 0);
      case_kit.port_opened = true;
    }
    ReleasePort(case_kit);
    EXPECT_EQ(serial.close_calls, c.expected_closes)
        << "port " << c.port_number << " opened " << c.opened;
  }
}

TEST_F(ProgramEndTest, EndProgramReleasesThePortAndUnwinds) {
  kit.state.PortNumber = 1;
  std::int16_t irq = 0;
  fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
  kit.port_opened = true;
  EXPECT_THROW(EndProgram(kit), ProgramEnd);
  EXPECT_EQ(fakes.serial.close_calls, 1);
  EXPECT_FALSE(fakes.serial.is_open());
}

TEST_F(ProgramEndTest, EndOfLocalInputSaysWhyOnAFreshLineAndEnds) {
  // This prompt leaves the cursor in mid-line, which is why the expected text has a line break
  // before the message.
  fakes.console.Print("Your choice? ");
  EXPECT_THROW(EndOfLocalInput(kit), ProgramEnd);
  EXPECT_EQ(fakes.console.printed,
            "Your choice? \r\n"
            "Local input ended while the door waited for a key at the local keyboard.\r\n");
  // The message is for the local screen and is not sent over the serial line.
  EXPECT_EQ(fakes.serial.sent, "");
}

}  // namespace
}  // namespace quipwall
