/*
 * Checks how OpenCallerLine turns the kit's state and the port settings into an open serial line
 * with a carrier watch and a stall limit. DoorInit has to run first because it puts the port
 * number back to 0; the case's values follow, and the line is opened last.
 */
#include "doorkit/caller_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/kit_test.h"

namespace quipwall {
namespace {

using CallerLineTest = KitTest;

// The line gives a caller's side that takes no output as long as the key
// wait gives one that types nothing; never less than a minute.
TEST_F(CallerLineTest, TheLinesStallLimitIsTheInactivityLimitAndAtLeastAMinute) {
  struct Case {
    std::int16_t idle_minutes;
    std::chrono::minutes stall_limit;
  };
  // The limit is the larger of IdleMinutes and 1: 90 stays 90, while 0 and -5 both become one
  // minute.
  const Case cases[] = {{3, std::chrono::minutes(3)},
                        {90, std::chrono::minutes(90)},
                        {1, std::chrono::minutes(1)},
                        {0, std::chrono::minutes(1)},
                        {-5, std::chrono::minutes(1)}};
  for (const Case& c : cases) {
    // A new fake line for each case, so the recorded values come from this open and not from the
    // one before.
    testing::FakeSerialKit serial;
    DoorKit case_kit{Platform{fakes.console, serial, files, fakes.clock, fakes.key_wait}};
    DoorInit(case_kit);
    case_kit.state.PortNumber = 1;
    case_kit.state.IdleMinutes = c.idle_minutes;
    OpenCallerLine(case_kit, PortSettings{.PortIrq = 5});
    EXPECT_EQ(serial.stall_limit, c.stall_limit) << "IdleMinutes " << c.idle_minutes;
    EXPECT_EQ(serial.opened_port, 1);
    EXPECT_EQ(serial.opened_irq, 5);
    EXPECT_EQ(serial.opened_data_bits, 8);
    EXPECT_EQ(serial.opened_parity, 0);
    EXPECT_EQ(serial.opened_baud, 0);
    EXPECT_EQ(serial.opened_flow, 3);
    EXPECT_EQ(serial.opened_driver_mode, 0);
    EXPECT_EQ(serial.carrier_watch, 1);
    EXPECT_TRUE(case_kit.port_opened);
  }
}

}  // namespace
}  // namespace quipwall
