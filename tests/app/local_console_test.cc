#include "app/local_console.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "door/records.h"
#include "doorkit/text.h"
#include "fakes/fake_platform.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

using testing::ScopedTempDir;

/// An environment of the given variables only.
LinuxSerialKit::Getenv EnvironmentOf(const std::map<std::string, std::string>& variables) {
  return [variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

class LocalConsoleTest : public ::testing::Test {
 protected:
  /// The set-up; the logon display's root folder is the test's folder.
  void WriteSetup(std::int16_t comm_port) {
    ConfigRecord config;
    config.Signature = std::string(kRecordSignature);
    config.CommPort = comm_port;
    config.LinesPerPost = 10;
    // "/SEND" carries no drop-file path, so its door32.sys case depends on this root naming the
    // temporary folder.
    config.RootPath = FitField(dir_.path().string() + "/", ConfigRecord::kPathWidth);
    dir_.WriteFile("sfquipwl.cfg", config.Encode());
  }

  /// Whether the caller owns the standard streams on the line this run
  /// would use, as main decides it.
  bool Owns(std::string_view tidied_command_line, const LinuxSerialKit::Getenv& getenv,
            bool standard_input_can_be_caller = false) {
    return CallerOwnsStandardStreams(
        CallerLineSetting(tidied_command_line, files_, getenv, standard_input_can_be_caller));
  }

  // Must stay declared before files_, which is built from its path.
  ScopedTempDir dir_;
  LinuxDosFiles files_{DriveMap(), dir_.path()};
};

TEST_F(LocalConsoleTest, PeekSetupRecordReadsTheRecordWithoutMakingOne) {
  EXPECT_EQ(PeekSetupRecord(files_), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "SFQUIPWL.CFG"))
      << "a peek at a board never set up leaves it as it was";

  WriteSetup(3);
  const std::optional<ConfigRecord> setup = PeekSetupRecord(files_);
  ASSERT_TRUE(setup.has_value());
  EXPECT_EQ(setup->CommPort, 3);
  EXPECT_EQ(setup->LinesPerPost, 10);
}

TEST_F(LocalConsoleTest, OnlyARemoteCallerOnAStandardStreamOwnsTheStandardStreams) {
  struct Case {
    const char* tidied_command_line;
    const char* com2_device;  // nullptr: QUIPWALL_COM2 unset
    bool owns;
  };
  // Descriptors 0 to 2 are the standard streams, so "telnet:0", "socket:1" and "fd:2" count as the
  // caller's, while "fd:3" and "telnet:3" do not. A "/CFG" or local run is refused whatever the
  // device says.
  const Case cases[] = {
      {"C:\\SF\\SFDOORS.DAT", "stdio", true},
      {"/SEND", "stdio", true},
      {"/CFG", "stdio", false},   // the set-up is the sysop's at the console
      {"LOCAL", "stdio", false},  // a local visit has no line
      {"", "stdio", false},
      {"C:\\SF\\SFDOORS.DAT", nullptr, false},  // COM2's own device
      {"C:\\SF\\SFDOORS.DAT", "/dev/ttyUSB0", false},
      {"C:\\SF\\SFDOORS.DAT", "fd:3", false},
      {"C:\\SF\\SFDOORS.DAT", "stdio,utf-8", true},
      // A connection inetd or systemd handed over as standard input.
      {"C:\\SF\\SFDOORS.DAT", "telnet:0", true},
      {"/SEND", "socket:1", true},
      {"C:\\SF\\SFDOORS.DAT", "fd:2", true},
      {"C:\\SF\\SFDOORS.DAT", "telnet:3", false},
      {"/CFG", "telnet:0", false},
  };
  // Port 2 makes QUIPWALL_COM2 the variable that decides.
  WriteSetup(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tidied_command_line) + " on " +
                 (c.com2_device != nullptr ? c.com2_device : "(unset)"));
    std::map<std::string, std::string> variables;
    if (c.com2_device != nullptr) variables["QUIPWALL_COM2"] = c.com2_device;
    EXPECT_EQ(Owns(c.tidied_command_line, EnvironmentOf(variables)), c.owns);
  }
}

// Without a set-up record no port is known, but a port setting that puts a
// caller on the standard streams still keeps the door's own output off
// them (the notice of a folder never set up must not reach a caller).
TEST_F(LocalConsoleTest, WithoutASetupRecordOnlyAStandardStreamsSettingTakesTheStreams) {
  const LinuxSerialKit::Getenv stdio_everywhere =
      EnvironmentOf({{"QUIPWALL_COM1", "stdio"}, {"QUIPWALL_COM2", "stdio"}});
  EXPECT_TRUE(Owns("/SEND", stdio_everywhere)) << "no record";
  EXPECT_TRUE(Owns("C:\\SF\\SFDOORS.DAT", EnvironmentOf({{"QUIPWALL_COM3", "stdio"}})));
  EXPECT_FALSE(Owns("/SEND", EnvironmentOf({{"QUIPWALL_COM1", "/dev/ttyS0"}})));
  EXPECT_FALSE(Owns("LOCAL", stdio_everywhere)) << "a local visit";
  EXPECT_FALSE(Owns("/CFG", stdio_everywhere));
  WriteSetup(0);
  EXPECT_FALSE(Owns("/SEND", stdio_everywhere)) << "port 0";
  WriteSetup(1);
  EXPECT_TRUE(Owns("/SEND", stdio_everywhere));
}

TEST_F(LocalConsoleTest, DoorThirtyTwoLineOnTheStandardStreamsMakesThemTheCallers) {
  // A socket of the door's own, as a board hands one over.
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  const std::string own_socket = std::to_string(ends[1]);
  struct Case {
    const char* label;
    const char* tidied_command_line;
    std::string door32;  // the first lines of door32.sys in the folder
    const char* com1_device;
    bool standard_input_can_be_caller;
    bool owns;
  };
  const Case cases[] = {
      {"telnet on standard input", "DOOR32.SYS", "2\r\n0\r\n", "/dev/ttyS0", false, true},
      {"serial line on standard output", "DOOR32.SYS", "1\n1\n", "/dev/ttyS0", false, true},
      {"socket of its own", "DOOR32.SYS", "2\r\n" + own_socket + "\r\n", "stdio", false, false},
      // A handle that is no open descriptor leaves the standard streams.
      {"handle -1", "DOOR32.SYS", "2\r\n-1\r\n", "/dev/ttyS0", false, true},
      {"handle of nothing open", "DOOR32.SYS", "2\r\n987\r\n", "/dev/ttyS0", false, true},
      // Comm type 0: a caller on standard streams that can carry one.
      {"comm type 0 on a board's streams", "DOOR32.SYS", "0\r\n-1\r\n", "/dev/ttyS0", true, true},
      {"comm type 0 at the console: the set-up's port decides", "DOOR32.SYS", "0\r\n0\r\n", "stdio",
       false, true},
      {"comm type 0 at the console, another port", "DOOR32.SYS", "0\r\n0\r\n", "/dev/ttyS0", false,
       false},
      {"no handle line: the set-up's port decides", "DOOR32.SYS", "2\r\n", "/dev/ttyS0", false,
       false},
      {"comm type out of range: the set-up's port decides", "DOOR32.SYS", "9\r\n0\r\n",
       "/dev/ttyS0", false, false},
      {"the logon display finds it in the root folder", "/SEND", "2\r\n0\r\n", "/dev/ttyS0", false,
       true},
      {"a DOOR.SYS never hands a line over", "DOOR.SYS", "2\r\n0\r\n", "/dev/ttyS0", false, false},
      {"a local DOOR.SYS on a board's streams", "DOOR.SYS", "COM0:\r\n", "/dev/ttyS0", true, true},
      {"a local DOOR.SYS at the console", "DOOR.SYS", "COM0:\r\n", "/dev/ttyS0", false, false},
      {"a remote DOOR.SYS: the set-up's port decides", "DOOR.SYS", "COM1:\r\n", "/dev/ttyS0", true,
       false},
  };
  WriteSetup(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    dir_.WriteFile("door32.sys", c.door32);
    dir_.WriteFile("door.sys", c.door32);
    EXPECT_EQ(Owns(c.tidied_command_line, EnvironmentOf({{"QUIPWALL_COM1", c.com1_device}}),
                   c.standard_input_can_be_caller),
              c.owns);
  }
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace quipwall
