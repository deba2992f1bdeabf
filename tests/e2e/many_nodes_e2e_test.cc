#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

// A busy board at the top of the hour: every node's logon display shows the
// same post at the same moment, each counting its showing under the record's
// lock. Not one count may be lost, and no display may wait on another for
// longer than a showing takes.
namespace quipwall::e2e {
namespace {

constexpr int kNodes = 64;

TEST(ManyNodesEndToEnd, SixtyFourLogonDisplaysAtOnceEachCountTheirShowing) {
  BoardFolder board;
  SetupFields setup;
  setup.local_display_on = 0;
  setup.read_limit = 1000;
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 7, "Jane Caller"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({"Meeting at eight", "Bring snacks"}));
  WriteFileBytes(board.Path("SF/SFDOORS.DAT"), DropFileBytes(DropFileFields{}));

  // All of them start before any is answered, so their counts overlap.
  std::vector<std::unique_ptr<DoorProcess>> nodes;
  nodes.reserve(kNodes);
  for (int node = 0; node < kNodes; ++node) {
    nodes.push_back(std::make_unique<DoorProcess>(board.LogonOptions()));
  }
  for (int node = 0; node < kNodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    DoorProcess& door = *nodes[static_cast<std::size_t>(node)];
    ASSERT_TRUE(door.WaitForLine("Bring snacks")) << door.LineOutput();
    Answer(door, kPause, " ");
  }
  for (int node = 0; node < kNodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    DoorProcess& door = *nodes[static_cast<std::size_t>(node)];
    const ExitStatus status = door.WaitForExit();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(door.ErrorOutput(), "");
  }

  // Their lines in the log, appended at the same moments, stay whole: one
  // each, and nothing else.
  const std::vector<LogLine> log = ReadLog(board.Path("DOOR/SFQUIPWL.LOG"));
  EXPECT_EQ(log.size(), static_cast<std::size_t>(kNodes));
  for (const auto& door : nodes) {
    EXPECT_EQ(EventsOf(log, door->pid()),
              std::vector<std::string>{"logon display: the post by \"Jane Caller\" shown on " +
                                       door->LineDevice() + ", cp437"});
  }

  const std::optional<PostFields> post = DecodePostRecord(board.DoorFile("SFQUIPWL.DAT"));
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(post->times_read, 7 + kNodes);
  EXPECT_EQ(post->author_shown, 1);
  EXPECT_EQ(post->author_name, "Jane Caller" + std::string(19, ' '));
}

}  // namespace
}  // namespace quipwall::e2e
