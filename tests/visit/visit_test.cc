/*
 * Checks what PrepareVisit makes of the set-up and post records it finds in the door's folder. The
 * tests write both records into a temporary folder, call PrepareVisit, then look at the kit state,
 * the config and the visit, which it fills together. Set-up values arrive in usable form: the line
 * count is brought into 1 to 30, and the local display switch becomes a plain on or off.
 */
#include "visit/visit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/door.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "fakes/record_bytes.h"
#include "fakes/temp_folder_test.h"

namespace quipwall {
namespace {

/// A signed set-up record: CommPort 2, CommIrq 5, SysopSecurity 99, the
/// given LinesPerPost, InactivityMinutes 7, the rest zero.
std::string SetupBytes(std::int16_t lines_per_post) {
  testing::SetupFields fields = testing::ZeroSetupFields();
  fields.comm_port = 2;
  fields.comm_irq = 5;
  fields.sysop_security = 99;
  fields.lines_per_post = lines_per_post;
  fields.inactivity_minutes = 7;
  return testing::SetupRecordBytes(fields);
}

std::string PostBytes() { return testing::PostRecordBytes(1, 0, std::string(30, 'A')); }

class PrepareVisitTest : public testing::TempFolderTest {
 protected:
  // The fakes belong to the base class and so are constructed before this member, which lets the
  // door bind to their platform here.
  Door door_{fakes_.platform()};
  VisitState visit_;
};

TEST_F(PrepareVisitTest, CopiesTheSetupIntoTheDoorState) {
  // Lower-case names here, upper-case ones in the later tests: the records have to be found under
  // either spelling.
  dir_.WriteFile("sfquipwl.dat", PostBytes());
  dir_.WriteFile("sfquipwl.cfg", SetupBytes(12));
  DoorInit(door_.kit);
  PrepareVisit(door_, visit_, "C:\\SF\\SFDOORS.DAT ");

  const DoorState& state = door_.kit.state;
  EXPECT_EQ(state.PortNumber, 2);
  EXPECT_EQ(state.IdleMinutes, 7);
  EXPECT_EQ(state.LocalDisplay, 0);
  EXPECT_EQ(door_.config.SysopSecurity, 99);
  EXPECT_EQ(visit_.post.AuthorName, std::string(30, 'A'));
  EXPECT_EQ(visit_.CommandLine, "C:\\SF\\SFDOORS.DAT ");
  // Message lines count from 1, so 12 lines need 13 entries, with entry 0 as a spare.
  EXPECT_EQ(visit_.MessageLines, std::vector<std::string>(13));
  EXPECT_EQ(fakes_.console.printed, "");
}

TEST_F(PrepareVisitTest, MessageLinesHoldOneToLinesPerPostEvenForADamagedRecord) {
  struct Case {
    std::int16_t lines_per_post;
    std::int16_t usable;
  };
  // Counts below 1 become 1 and counts above 30 become 30: -4 gives 1 and 31 gives 30, while 1 and
  // 30 pass unchanged.
  const Case cases[] = {
      {1, 1}, {10, 10}, {30, 30}, {0, 1}, {-4, 1}, {31, 30}, {500, 30}, {-32768, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines_per_post);
    dir_.WriteFile("SFQUIPWL.DAT", PostBytes());
    dir_.WriteFile("SFQUIPWL.CFG", SetupBytes(c.lines_per_post));
    // Old text in three entries proves that the list is cleared as well as resized; a count of 1
    // must shrink it to two empty strings.
    visit_.MessageLines.assign(3, "stale");
    PrepareVisit(door_, visit_, "LOCAL");
    EXPECT_EQ(visit_.MessageLines.size(), static_cast<std::size_t>(c.usable) + 1);
    for (const std::string& line : visit_.MessageLines) EXPECT_EQ(line, "");
    EXPECT_EQ(door_.config.LinesPerPost, c.usable);
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.CFG"), SetupBytes(c.lines_per_post))
        << "the damaged record on disk is left as the sysop has it";
  }
}

// The set-up's 16-bit switch has one meaning wherever the door reads it:
// any value but 0 turns the whole local display on (its text, colours and
// clears alike), as a hand-edited record may hold 2 or -1.
TEST_F(PrepareVisitTest, AnyNonzeroLocalDisplayOnTurnsTheLocalDisplayOn) {
  for (const std::int16_t local_display_on :
       {std::int16_t{0}, std::int16_t{1}, std::int16_t{2}, std::int16_t{-1}}) {
    SCOPED_TRACE(local_display_on);
    testing::SetupFields fields = testing::ZeroSetupFields();
    fields.lines_per_post = 10;
    fields.local_display_on = local_display_on;
    dir_.WriteFile("SFQUIPWL.DAT", PostBytes());
    dir_.WriteFile("SFQUIPWL.CFG", testing::SetupRecordBytes(fields));
    DoorInit(door_.kit);
    PrepareVisit(door_, visit_, "LOCAL");
    // The expected side is a bool, so 2 and -1 must both compare equal to true; a raw copy of 2 in
    // an integer would not.
    EXPECT_EQ(door_.kit.state.LocalDisplay, local_display_on != 0);
  }
}

}  // namespace
}  // namespace quipwall
