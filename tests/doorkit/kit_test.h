#ifndef QUIPWALL_TESTS_DOORKIT_KIT_TEST_H_
#define QUIPWALL_TESTS_DOORKIT_KIT_TEST_H_

#include <gtest/gtest.h>

#include <cstdint>

#include "doorkit/door_clock.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"

namespace quipwall {

/// A kit over fakes, with no files, as DoorInit leaves it.
class KitTest : public ::testing::Test {
 protected:
  KitTest() { DoorInit(kit); }

  testing::NoFiles files;
  testing::FakePlatform fakes{files};
  DoorKit kit{fakes.platform()};
};

/// A kit over real files in a temporary folder, right after DoorInit, with
/// no minute change pending and no time limit in the way: where key waits
/// are tested.
struct KeyWaitRig {
  KeyWaitRig() : files(DriveMap(), temp.path()), fakes(files), kit(fakes.platform()) {
    DoorInit(kit);
    kit.state.LastMinute = ClockMinutes(kit);
    kit.state.EndMinute = 100000;
  }

  /// A caller on COM1 with the carrier up.
  void ConnectRemoteCaller() {
    std::int16_t irq = 0;
    fakes.serial.OpenPort(1, irq, 8, 0, 0, 3, 0);
    kit.port_opened = true;
    kit.state.PortNumber = 1;
  }

  testing::ScopedTempDir temp;
  LinuxDosFiles files;
  testing::FakePlatform fakes;
  DoorKit kit;
};

}  // namespace quipwall

#endif  // QUIPWALL_TESTS_DOORKIT_KIT_TEST_H_
