#ifndef QUIPWALL_TESTS_FAKES_TEMP_FOLDER_TEST_H_
#define QUIPWALL_TESTS_FAKES_TEMP_FOLDER_TEST_H_

#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"

namespace quipwall::testing {

/// A test over the real file layer in a fresh temporary folder, which is
/// its current directory (no drive mapped), and fakes for the rest of the
/// platform. A test of a layer above adds its Door or DoorKit over fakes_.
class TempFolderTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  LinuxDosFiles files_{DriveMap(), dir_.path()};
  FakePlatform fakes_{files_};
};

}  // namespace quipwall::testing

#endif  // QUIPWALL_TESTS_FAKES_TEMP_FOLDER_TEST_H_
