#ifndef QUIPWALL_TESTS_DOORKIT_KIT_TEST_H_
#define QUIPWALL_TESTS_DOORKIT_KIT_TEST_H_

#include <gtest/gtest.h>

#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "fakes/fake_platform.h"

namespace quipwall {

/// A kit over fakes, with no files, as DoorInit leaves it.
class KitTest : public ::testing::Test {
 protected:
  KitTest() { DoorInit(kit); }

  testing::NoFiles files;
  testing::FakePlatform fakes{files};
  DoorKit kit{fakes.platform()};
};

}  // namespace quipwall

#endif  // QUIPWALL_TESTS_DOORKIT_KIT_TEST_H_
