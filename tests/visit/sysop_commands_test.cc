/*
 * Checks the three commands that rewrite the door's record files: erasing the stored post,
 * renewing it, and switching posting off or on. A rig sets up the files and a sysop caller, and
 * the commands run directly or through the main menu. The tests then compare the files with the
 * expected bytes, with the copy in memory and with the text shown. Each command pauses for a key,
 * so one has to be queued first unless a wait hook types it or the carrier is down.
 */
#include "visit/sysop_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/records.h"
#include "doorkit/door_kit.h"
#include "fakes/open_descriptors.h"
#include "fakes/record_bytes.h"
#include "fakes/screen_text.h"
#include "visit/main_menu.h"
#include "visit/visit_test_support.h"

namespace quipwall {
namespace {

using testing::FixedText;
using testing::OpenDescriptorCount;
using testing::PostRecordBytes;
using testing::ScreenRows;
using visit_testing::VisitRig;
using Ending = VisitRig::Ending;

constexpr std::string_view kPause = "Press any key to continue";

// Reads a signed value stored low byte first: bytes 01 00 give 1, and FF FF give -1. When the
// bytes end too early it returns -9999, a value no test here expects, rather than reading past the
// end.
std::int16_t Int16At(const std::string& bytes, std::size_t offset) {
  if (bytes.size() < offset + 2) return -9999;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[offset]) |
                                   (static_cast<std::uint8_t>(bytes[offset + 1]) << 8));
}

/// How often `entry` stands in the file log.
std::size_t Entries(const std::vector<std::string>& log, const std::string& entry) {
  return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
}

/// A sysop's visit with the set-up record on disk too.
struct SysopRig : VisitRig {
  SysopRig() {
    MakeCallerSysop();
    WriteDoorFile("SFQUIPWL.CFG", door.config.Encode());
    WriteDoorFile("SFQUIPWL.TXT", "The old text\r\n");
  }
  // The switch takes bytes 6 and 7 of the encoded set-up record, so the offset has to follow any
  // change of that layout.
  std::int16_t PostingOffOnDisk() const { return Int16At(DoorFile("SFQUIPWL.CFG"), 6); }
  std::vector<std::string> Rows() const { return ScreenRows(fakes.console); }
};

TEST(SysopCommandsTest, EraseThenRenewBringsTheTextBackWithoutItsAuthor) {
  SysopRig rig;
  rig.StorePost(1, 2, "Old Author");

  // 1 erases, the space answers the pause and Q leaves the menu.
  rig.Type("1 Q");
  ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
  // The second number is the read count. Erasing sets it to -1, which the menu shows as no
  // message; renewing sets it to 0, but the author's name was blanked by the erase and stays lost.
  EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(0, -1, ""));
  EXPECT_EQ(rig.visit.post, PostRecord::Decode(rig.DoorFile("SFQUIPWL.DAT")));
  EXPECT_EQ(rig.Rows().at(2), "No previous message available");
  EXPECT_NE(rig.Local().find("\r\nErasing post..." + std::string(kPause) + "\r\n"),
            std::string::npos);

  rig.Type("2 Q");
  ASSERT_EQ(rig.Run(RunMainMenu), Ending::kReturned);
  EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(0, 0, ""));
  EXPECT_EQ(rig.visit.post, PostRecord::Decode(rig.DoorFile("SFQUIPWL.DAT")));
  EXPECT_EQ(rig.Rows().at(2), "Previous message by: Gee, who was it?");
  EXPECT_NE(rig.Local().find("\r\nRaising post from the dead..." + std::string(kPause) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(rig.DoorFile("SFQUIPWL.TXT"), "The old text\r\n");
}

TEST(SysopCommandsTest, RenewWorksOnTheRecordAsAnotherNodeLeftIt) {
  SysopRig rig;
  rig.StorePost(1, 2, "Old Author");
  // Another node posted after this visit loaded the record.
  rig.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 7, "New Author"));
  rig.Type(" ");

  ASSERT_EQ(rig.Run(RenewPost), Ending::kReturned);
  // Had the command written its copy from memory, the file would now name Old Author. Only the
  // read count may change, from 7 to 0.
  EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "New Author"));
  EXPECT_EQ(rig.visit.post.AuthorName, FixedText("New Author", 30));
  EXPECT_EQ(rig.visit.post.TimesRead, 0);
  EXPECT_EQ(rig.visit.MenuState, 1);
}

TEST(SysopCommandsTest, RenewKeepsTheAuthor) {
  SysopRig rig;
  rig.StorePost(1, 2, "Old Author");
  rig.Type(" ");
  ASSERT_EQ(rig.Run(RenewPost), Ending::kReturned);
  EXPECT_EQ(rig.DoorFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, "Old Author"));
}

TEST(SysopCommandsTest, ToggleTwiceTurnsPostingOffAndOnAgain) {
  SysopRig rig;
  ASSERT_EQ(rig.PostingOffOnDisk(), 0);

  rig.Type(" ");
  ASSERT_EQ(rig.Run(TogglePosting), Ending::kReturned);
  EXPECT_EQ(rig.PostingOffOnDisk(), 1);
  EXPECT_EQ(rig.Local(), "\r\nPosting turned off..." + std::string(kPause) + "\r\n");

  // Empties the captured screen so that the exact comparison below sees the second toggle alone.
  rig.fakes.console.printed.clear();
  rig.Type(" ");
  ASSERT_EQ(rig.Run(TogglePosting), Ending::kReturned);
  EXPECT_EQ(rig.PostingOffOnDisk(), 0);
  EXPECT_EQ(rig.Local(), "\r\nPosting turned on..." + std::string(kPause) + "\r\n");
  EXPECT_EQ(rig.door.config, ConfigRecord::Decode(rig.DoorFile("SFQUIPWL.CFG")));
  EXPECT_EQ(rig.visit.MenuState, 1);
}

TEST(SysopCommandsTest, ToggleGoesByTheSwitchInTheFileNotTheCopyInMemory) {
  struct Case {
    std::int16_t on_disk = 0;
    std::string_view shown;
    std::int16_t written = 0;
  };
  // Any nonzero value counts as off, so 5 is switched on and written as 0.
  const Case cases[] = {
      {1, "Posting turned on...", 0},
      {5, "Posting turned on...", 0},
      {0, "Posting turned off...", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.on_disk);
    SysopRig rig;
    ConfigRecord other_node = rig.door.config;
    other_node.PostingOff = c.on_disk;
    rig.WriteDoorFile("SFQUIPWL.CFG", other_node.Encode());
    // Memory gets the opposite of the disk. With 0 on disk it holds 1, and a toggle that went by
    // memory would say posting is on and write 0 instead of 1.
    rig.door.config.PostingOff = c.on_disk == 0 ? 1 : 0;
    rig.Type(" ");

    ASSERT_EQ(rig.Run(TogglePosting), Ending::kReturned);
    EXPECT_NE(rig.Local().find(c.shown), std::string::npos);
    EXPECT_EQ(rig.PostingOffOnDisk(), c.written);
    EXPECT_EQ(rig.door.config.PostingOff, c.written);
  }
}

/// A sysop command and the file it changes.
struct Command {
  std::string name;
  std::function<void(Door&, VisitState&)> run;
  std::string file;
};

std::vector<Command> SysopCommands() {
  return {{"erase", ErasePost, "SFQUIPWL.DAT"},
          {"renew", RenewPost, "SFQUIPWL.DAT"},
          {"toggle", TogglePosting, "SFQUIPWL.CFG"}};
}

TEST(SysopCommandsTest, PauseWaitsWithNoRecordFileOpenAndTheWriteComesAfterIt) {
  for (const Command& command : SysopCommands()) {
    SCOPED_TRACE(command.name);
    SysopRig rig;
    rig.StorePost(1, 2, "Old Author");
    // Both start values fail the checks below, so the test cannot pass if the hook never runs.
    int open_files_at_pause = -1;
    std::size_t writes_before_pause = 99;
    rig.fakes.key_wait.max_waits = 1;
    const long descriptors_before = OpenDescriptorCount();
    // Measures at the moment of the pause, then types the awaited key. A key queued earlier would
    // be taken without a wait.
    rig.fakes.key_wait.on_wait = [&](long) {
      open_files_at_pause = static_cast<int>(OpenDescriptorCount() - descriptors_before);
      writes_before_pause = Entries(rig.files.log, "write " + command.file);
      rig.Type(" ");
    };

    ASSERT_EQ(rig.Run(command.run), Ending::kReturned);
    EXPECT_EQ(open_files_at_pause, 0);
    EXPECT_EQ(writes_before_pause, 0u);
    // Needs at least four log entries. The lock has to come between open and write, and nothing
    // may be logged after the close.
    const std::vector<std::string> tail(rig.files.log.end() - 4, rig.files.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"open " + command.file, "lock " + command.file,
                                              "write " + command.file, "close " + command.file}));
  }
}

TEST(SysopCommandsTest, CommandStillWritesItsRecordWhenTheCarrierIsGone) {
  for (const Command& command : SysopCommands()) {
    SCOPED_TRACE(command.name);
    SysopRig rig;
    rig.StorePost(1, 2, "Old Author");
    // No key is typed: with the line down the pause has to end by itself, and the write after it
    // must still happen.
    rig.fakes.serial.carrier = false;

    ASSERT_EQ(rig.Run(command.run), Ending::kReturned);
    EXPECT_NE(rig.door.kit.state.ExitFlags & exit_flag::kCarrierLost, 0);
    EXPECT_EQ(rig.fakes.serial.sent, "");
    EXPECT_EQ(Entries(rig.files.log, "write " + command.file), 1u);
  }
}

}  // namespace
}  // namespace quipwall
