#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/record_bytes.h"
#include "fakes/temp_folder_test.h"
#include "sysop/sysop_tools.h"
#include "sysop/tool_context.h"

// The sysop's tools in the process, over a real board folder: how a
// command line becomes a tool and its arguments, which values /SET takes
// and what it prints back, the listing's columns, and which kept post a
// number selects.
namespace quipwall {
namespace {

using testing::CrLfText;
using testing::DecodeHistoryFile;
using testing::FixedText;
using testing::HistoryEntryBytes;
using testing::HistoryFileBytes;
using testing::KeptPostFields;
using testing::PostRecordBytes;
using testing::SetupFields;
using testing::SetupRecordBytes;

/// What one run of a tool did.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

class SysopToolsTest : public testing::TempFolderTest {
 protected:
  SysopToolsTest() {
    setup_.read_limit = 5;
    WriteSetupBytes();
    dir_.WriteFile("SFQUIPWL.DAT", PostRecordBytes(1, 2, "Live Author"));
    dir_.WriteFile("SFQUIPWL.TXT", CrLfText({"~7The live post"}));
  }

  void WriteSetupBytes() { dir_.WriteFile("SFQUIPWL.CFG", SetupRecordBytes(setup_)); }

  /// Runs the tool that `words` name, as main hands the shell's words over.
  ToolRun Run(const std::vector<std::string>& words) {
    std::ostringstream out;
    std::ostringstream err;
    ToolContext context{.files = files_,
                        .clock = fakes_.clock,
                        .out = out,
                        .err = err,
                        .terminal = false,
                        .history_limit = kDefaultHistoryLimit,
                        .export_files = {}};
    const int status = RunSysopTool(context, words);
    return ToolRun{status, out.str(), err.str()};
  }

  std::string SetupBytes() const { return dir_.ReadFile("SFQUIPWL.CFG"); }

  /// A history of `count` kept posts, newest first: post n by "Poster n"
  /// with the text "post n", numbered from `first_number` (0: no numbers,
  /// as an older version wrote them).
  void WriteHistory(int count, std::uint32_t first_number = 0) {
    std::vector<std::string> entries;
    for (int n = count; n >= 1; --n) {
      KeptPostFields kept;
      kept.author_name = FixedText("Poster " + std::to_string(n), 30);
      kept.text = CrLfText({"~7post " + std::to_string(n)});
      if (first_number != 0) kept.number = first_number + static_cast<std::uint32_t>(n) - 1;
      entries.push_back(HistoryEntryBytes(kept));
    }
    dir_.WriteFile("SFQUIPWL.HIS", HistoryFileBytes(entries));
  }

  SetupFields setup_;
};

// Only the first word names the tool, in any case; a word that merely
// starts like one names none.
TEST(SysopToolCommandLine, TheFirstWordNamesTheTool) {
  const struct {
    const char* tidied;
    bool tool;
  } cases[] = {
      {"/SHOW", true},
      {"/HISTORY 3", true},
      {"/RESTORE 1", true},
      {"/SET READLIMIT=3", true},
      {"/EXPORT W.TXT", true},
      {"/SHOWX", false},
      {"/SETTINGS", false},
      {"SHOW", false},
      {"/CFG", false},
      {"/SEND", false},
      {"", false},
      {"C:\\SF\\SFDOORS.DAT", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSysopToolCommandLine(c.tidied), c.tool) << c.tidied;
  }
}

// The shell may hand the tool's word and its arguments as one word (quoted
// together) or as several, with blanks around them, in any case: each way
// is the same change, and the value keeps the case the sysop typed.
TEST_F(SysopToolsTest, ArgumentsComeTheSameWhicheverWayTheShellSplitThem) {
  const std::vector<std::vector<std::string>> ways = {
      {"/SET", "SysopName=Ann Smith"},
      {"/set", "sysopname=Ann Smith"},
      {"/SET SysopName=Ann Smith"},
      {"  /SET   SysopName=Ann Smith"},
  };
  for (const std::vector<std::string>& words : ways) {
    SCOPED_TRACE(words.front());
    setup_.sysop_name = "Sysop";
    WriteSetupBytes();
    const ToolRun run = Run(words);
    EXPECT_EQ(run.status, tool_status::kDone) << run.err;
    EXPECT_EQ(run.out, "SysopName=Ann Smith\n");
    SetupFields expected = setup_;
    expected.sysop_name = "Ann Smith";
    EXPECT_EQ(SetupBytes(), SetupRecordBytes(expected));
  }

  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{}, {"/SHOWX"}, {"/CFG"}}) {
    const ToolRun run = Run(words);
    EXPECT_EQ(run.status, tool_status::kRefused);
    EXPECT_EQ(run.err, "sfquipw2: no such tool\n");
  }
}

// CommPort is read under the CommIrq the record will have, whichever of
// the two comes first on the command line, and a pair the set-up would ask
// again about is refused whole.
TEST_F(SysopToolsTest, TheComPortIsReadUnderTheIrqTheRecordWillHave) {
  const struct {
    std::int16_t irq_before;
    std::int16_t port_before;
    std::vector<std::string> args;
    std::optional<std::pair<std::int16_t, std::int16_t>> irq_and_port;  // nullopt: refused
    std::string printed;
  } cases[] = {
      {0, 1, {"CommIrq=4", "CommPort=3f8"}, {{4, 0x3F8}}, "CommIrq=4\nCommPort=3F8\n"},
      {0, 1, {"CommPort=2e8", "CommIrq=3"}, {{3, 0x2E8}}, "CommPort=2E8\nCommIrq=3\n"},
      {4, 0x3F8, {"CommPort=2F8"}, {{4, 0x2F8}}, "CommPort=2F8\n"},
      {4, 0x3F8, {"CommIrq=0", "CommPort=2"}, {{0, 2}}, "CommIrq=0\nCommPort=2\n"},
      {4,
       0x3F8,
       {"CommIrq=0"},
       std::nullopt,
       "with CommIrq 0, CommPort must be a port from 1 to 4"},
      {0, 1, {"CommPort=3F8"}, std::nullopt, "CommPort: \"3F8\" is not a whole number"},
      {0, 1, {"CommPort=0"}, std::nullopt, "with CommIrq 0, CommPort must be a port from 1 to 4"},
      {4,
       0x3F8,
       {"CommPort=0"},
       std::nullopt,
       "CommPort must be the port's address in hexadecimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    setup_.comm_irq = c.irq_before;
    setup_.comm_port = c.port_before;
    WriteSetupBytes();
    const std::string before = SetupBytes();
    std::vector<std::string> words = {"/SET"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    const ToolRun run = Run(words);
    if (!c.irq_and_port) {
      EXPECT_EQ(run.status, tool_status::kRefused);
      EXPECT_NE(run.err.find(c.printed), std::string::npos) << run.err;
      EXPECT_EQ(SetupBytes(), before) << "nothing is written";
      continue;
    }
    EXPECT_EQ(run.status, tool_status::kDone) << run.err;
    EXPECT_EQ(run.out, c.printed);
    SetupFields expected = setup_;
    expected.comm_irq = c.irq_and_port->first;
    expected.comm_port = c.irq_and_port->second;
    EXPECT_EQ(SetupBytes(), SetupRecordBytes(expected));
  }
}

// A name as /SET alone prints it, given back to /SET, stores the same
// bytes: a comma or a leading blank is printed quoted, since the set-up
// reads an unquoted one otherwise.
TEST_F(SysopToolsTest, ANamePrintedBySetAloneIsTakenBackAsItWas) {
  const struct {
    const char* name;
    const char* printed;
  } cases[] = {
      {"Plain Board", "Plain Board"},
      {"Joe's BBS, Inc.", "\"Joe's BBS, Inc.\""},
      {" Leading Blank", "\" Leading Blank\""},
      {"The \"Quoted\" Board", "The \"Quoted\" Board"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup_.bbs_name = c.name;
    WriteSetupBytes();
    const std::string stored = SetupBytes();
    const ToolRun listed = Run({"/SET"});
    ASSERT_EQ(listed.status, tool_status::kDone) << listed.err;
    const std::string line = "BbsName=" + std::string(c.printed) + "\n";
    EXPECT_NE(listed.out.find("\n" + line), std::string::npos) << listed.out;

    const ToolRun again = Run({"/SET", line.substr(0, line.size() - 1)});
    EXPECT_EQ(again.status, tool_status::kDone) << again.err;
    EXPECT_EQ(again.out, line);
    EXPECT_EQ(SetupBytes(), stored);
  }
}

// The counts /SHOW tells take the whole range of the record's numbers: a
// post is shown ReadLimit + 1 times, which for the largest limit is more
// than a 16-bit number holds.
TEST_F(SysopToolsTest, ShowTellsTheShowingsLeftOverTheWholeRangeOfTheLimit) {
  const struct {
    std::int16_t read_limit;
    std::int16_t times_read;
    const char* summary;
  } cases[] = {
      {5, 2, "Post: live, shown 2 of 6 times (ReadLimit 5)\n"},
      {32767, 32767, "Post: live, shown 32767 of 32768 times (ReadLimit 32767)\n"},
      {0, 1, "Post: expired, shown 1 of 1 times (ReadLimit 0)\n"},
      {-1, 0, "Post: expired, shown 0 of 0 times (ReadLimit -1)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    setup_.read_limit = c.read_limit;
    WriteSetupBytes();
    dir_.WriteFile("SFQUIPWL.DAT", PostRecordBytes(1, c.times_read, "Live Author"));
    const ToolRun run = Run({"/SHOW"});
    EXPECT_EQ(run.status, tool_status::kDone) << run.err;
    const std::size_t summary = run.out.rfind("Post: ");
    ASSERT_NE(summary, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(summary), std::string(c.summary) + "Author: Live Author (open)\n");
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostRecordBytes(1, c.times_read, "Live Author"))
        << "/SHOW counts nothing";
  }
}

// The listing's columns: the number right-aligned in two places, the
// author in thirty, secrecy and showings padded, the first line without
// its colour macros and control bytes; a name's control bytes are written
// out as the log writes them, never passed to the sysop's pipe.
TEST_F(SysopToolsTest, HistoryListsEachKeptPostInItsColumns) {
  std::vector<std::string> entries;
  KeptPostFields erased;
  erased.author_name = FixedText("Eve Erased", 30);
  erased.times_read = -1;
  erased.replaced_at = "01-02-2027 09:10:11";
  erased.text = CrLfText({"~cRed ~ahello  ", "second line"});
  entries.push_back(HistoryEntryBytes(erased));
  KeptPostFields secret;
  secret.author_name = FixedText("Sam Secret", 30);
  secret.author_shown = 0;
  secret.times_read = 12;
  secret.replaced_at = "01-01-2027 23:59:59";
  secret.text = CrLfText({"Bell\x07 here"});
  entries.push_back(HistoryEntryBytes(secret));
  KeptPostFields nameless;
  nameless.author_name = std::string(30, '\0');
  nameless.text = "";
  entries.push_back(HistoryEntryBytes(nameless));
  dir_.WriteFile("SFQUIPWL.HIS", HistoryFileBytes(entries));

  const ToolRun run = Run({"/HISTORY"});
  EXPECT_EQ(run.status, tool_status::kDone) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            " 3  01-02-2027 09:10:11  Eve Erased                      open    erased     Red "
            "hello\n"
            " 2  01-01-2027 23:59:59  Sam Secret                      secret  shown 12   Bell "
            "here\n"
            " 1  12-23-2026 12:00:00  (no name)                       open    shown 0    \n");

  KeptPostFields hostile;
  hostile.author_name = FixedText("Sam\x1b[2J\x07Secret", 30);
  dir_.WriteFile("SFQUIPWL.HIS", HistoryFileBytes({HistoryEntryBytes(hostile)}));
  const ToolRun escaped = Run({"/HISTORY"});
  EXPECT_EQ(escaped.status, tool_status::kDone) << escaped.err;
  EXPECT_NE(escaped.out.find("  Sam\\x1B[2J\\x07Secret "), std::string::npos) << escaped.out;
  EXPECT_EQ(escaped.out.find_first_of("\x1b\x07"), std::string::npos) << escaped.out;
}

// /HISTORY n and /RESTORE n take the number /HISTORY shows, which stays
// with its post while older ones leave a full history: the post numbered
// n comes back, and anything that is not such a number is refused before
// anything is changed.
TEST_F(SysopToolsTest, ANumberSelectsTheKeptPostThatHistoryShowsUnderIt) {
  const struct {
    std::string argument;
    std::optional<int> poster;  // nullopt: refused
    std::string reason;
  } cases[] = {
      {"4", 2, ""},
      {"3", 1, ""},
      {"6", 4, ""},
      {"06", 4, ""},
      {"2", std::nullopt, "there is no kept post 2: 4 are kept"},
      {"7", std::nullopt, "there is no kept post 7: 4 are kept"},
      {"0", std::nullopt, "\"0\" is not the number of a kept post"},
      {"-4", std::nullopt, "\"-4\" is not the number of a kept post"},
      {"+4", std::nullopt, "\"+4\" is not the number of a kept post"},
      {"4x", std::nullopt, "\"4x\" is not the number of a kept post"},
      {"", std::nullopt, "\"\" is not the number of a kept post"},
      {"18446744073709551620", std::nullopt, "is not the number of a kept post"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.argument + "\"");
    // Four kept posts numbered 3 to 6: the two oldest have left.
    WriteHistory(4, 3);
    dir_.WriteFile("SFQUIPWL.DAT", PostRecordBytes(1, 2, "Live Author"));
    dir_.WriteFile("SFQUIPWL.TXT", CrLfText({"~7The live post"}));
    const std::string history_before = dir_.ReadFile("SFQUIPWL.HIS");

    const ToolRun shown = Run({"/HISTORY", c.argument});
    const ToolRun restored = Run({"/RESTORE", c.argument});
    if (!c.poster) {
      for (const ToolRun* run : {&shown, &restored}) {
        EXPECT_EQ(run->status, tool_status::kRefused);
        EXPECT_NE(run->err.find(c.reason), std::string::npos) << run->err;
      }
      EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostRecordBytes(1, 2, "Live Author"));
      EXPECT_EQ(dir_.ReadFile("SFQUIPWL.HIS"), history_before);
      continue;
    }
    const std::string poster = "Poster " + std::to_string(*c.poster);
    const std::string text = CrLfText({"~7post " + std::to_string(*c.poster)});
    EXPECT_EQ(shown.status, tool_status::kDone) << shown.err;
    EXPECT_NE(shown.out.find("post " + std::to_string(*c.poster) + "\r\n"), std::string::npos)
        << shown.out;
    EXPECT_NE(shown.out.find("\nAuthor: " + poster + " (open)"), std::string::npos) << shown.out;
    EXPECT_EQ(restored.status, tool_status::kDone) << restored.err;
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.DAT"), PostRecordBytes(1, 0, poster));
    EXPECT_EQ(dir_.ReadFile("SFQUIPWL.TXT"), text);
    const std::optional<std::vector<KeptPostFields>> kept =
        DecodeHistoryFile(dir_.ReadFile("SFQUIPWL.HIS"));
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), 4u) << "the restored post left, the live one came in";
    EXPECT_EQ(kept->front().author_name, FixedText("Live Author", 30));
    EXPECT_EQ(kept->front().number, 7u) << "the replaced post is the next number";
    for (const KeptPostFields& post : *kept) EXPECT_NE(post.author_name, FixedText(poster, 30));
  }
}

}  // namespace
}  // namespace quipwall
