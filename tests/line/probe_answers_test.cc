/*
 * Checks that a terminal's cursor position answers are taken out of the caller's input while typed
 * bytes survive. A helper starts a wait, passes some reads, ends the wait and passes the rest, so
 * text held during the wait comes back from EndWait and later text goes straight to the door
 * string. The second test makes the same calls one by one and looks at the state between them.
 */
#include "line/probe_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipwall {
namespace {

// A UTF-8 terminal answers row 3 column 10, then column 11.
const std::string kFirst = "\x1b[3;10R";
const std::string kSecond = "\x1b[3;11R";

struct ProbeRun {
  std::string door;
  std::string released;
};

/// `during` read while the probe waits, then `after` once it has ended.
ProbeRun Probe(const std::vector<std::string>& during, const std::vector<std::string>& after) {
  ProbeAnswers probe;
  probe.StartWait();
  ProbeRun run;
  for (const std::string& read : during) probe.Pass(read, run.door);
  run.released = probe.EndWait();
  // No new wait is started here, so an answer in these reads must be recognised after EndWait.
  for (const std::string& read : after) probe.Pass(read, run.door);
  return run;
}

TEST(ProbeAnswersTest, AnswersNeverReachTheDoorWhereverTheyAreSplitOrHowLateTheyCome) {
  struct Case {
    const char* what;
    std::vector<std::string> during;
    std::vector<std::string> after;
    std::string door;
    std::string released;
  };
  // In the split case both answers break after ESC [ 3, leaving only x and y as typed text.
  const Case cases[] = {
      {"both in one read", {"a" + kFirst + kSecond + "b"}, {"c"}, "c", "ab"},
      {"split mid-answer",
       {"x\x1b[3", ";10Ry" + kSecond.substr(0, 3), kSecond.substr(3)},
       {},
       "",
       "xy"},
      {"the second after the wait", {kFirst + "k"}, {"m" + kSecond + "n"}, "mn", "k"},
      {"none in the wait: a late one is still an answer", {"hello"}, {"\x1b[5;5Rz"}, "z", "hello"},
  };
  for (const Case& c : cases) {
    const ProbeRun run = Probe(c.during, c.after);
    EXPECT_EQ(run.released, c.released) << c.what;
    EXPECT_EQ(run.door, c.door) << c.what;
  }
}

TEST(ProbeAnswersTest, WaitsUntilBothAnswersCameAndTellsWhatTheyShowed) {
  ProbeAnswers probe;
  std::string door;
  probe.Pass("before", door);
  EXPECT_EQ(door, "before") << "with no probe every byte passes";
  EXPECT_FALSE(probe.Waiting());

  probe.StartWait();
  EXPECT_TRUE(probe.Waiting());
  probe.Pass(kFirst + "typed", door);
  EXPECT_TRUE(probe.Waiting());
  // Only the five bytes of "typed" count as held; the answer before them does not.
  EXPECT_EQ(probe.held(), 5u);
  probe.Pass(kSecond, door);
  EXPECT_FALSE(probe.Waiting());
  EXPECT_TRUE(probe.ShowedUtf8());
  // The column moved from 10 to 11, so one space is written at the first answer's position.
  EXPECT_EQ(probe.Eraser(), "\x1b[3;10H \x1b[3;10H");
  EXPECT_EQ(probe.EndWait(), "typed");
  EXPECT_EQ(door, "before");

  ProbeAnswers two_columns;
  two_columns.StartWait();
  two_columns.Pass("\x1b[1;1R\x1b[1;3R", door);
  EXPECT_FALSE(two_columns.ShowedUtf8()) << "a code page terminal shows two characters";
}

}  // namespace
}  // namespace quipwall
