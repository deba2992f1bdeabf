/*
 * Writes a small board (set-up, post record and post text) into a temporary folder, exports it,
 * and compares what lands on disk with what the board held. The folder tests write the board
 * first, because the export reads it from there. They then either call ExportEveryFormat, which
 * expects no problems and hands back the four files in a fixed order, or call WriteWallExports
 * themselves when the returned problem lines are the point. The last three tests need no folder:
 * they cover choosing a format from a file name, splitting the list of export files, and the
 * console that keeps rows scrolled off its top.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/export_checks.h"
#include "fakes/record_bytes.h"
#include "fakes/temp_folder_test.h"
#include "sysop/screen_picture.h"
#include "sysop/wall_export.h"
#include "sysop/wall_formats.h"
#include "sysop/wall_reading.h"

// The wall's exports over a real board folder: what each format holds, and
// that nothing a caller wrote becomes markup, a control or a secret told.
namespace quipwall {
namespace {

using testing::CleanUtf8;
using testing::CrLfText;
using testing::OnlyOwnControls;
using testing::OnlyOwnMarkup;
using testing::PostRecordBytes;
using testing::SetupFields;
using testing::SetupRecordBytes;

/// Every byte from 128 to 255.
std::string HighBytes() {
  // The counter is an int because an eight-bit one could not reach 256, and the loop would not
  // end.
  std::string bytes;
  for (int byte = 128; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
  return bytes;
}

// Holds a quote, a tag, an ampersand and an apostrophe for the markup formats, then a control
// byte, an escape sequence and three bytes above 127.
const std::string kHostileName = std::string("\"<b>&'\x01\x1b[31m") + "\x82\xe1\xff";
// Ends with the whole upper half of the byte range, so one line tests escaping, control bytes and
// the conversion to UTF-8 together.
const std::string kHostileLine =
    std::string("<script>alert(\"x\")</script> & 'q' \x01\x07\x1b[2J\x7f ") + HighBytes();

// Boards are written through dir_ and read back by the export through files_, so both must stand
// for the same folder.
class WallExportTest : public testing::TempFolderTest {
 protected:
  // An author_shown of 0 makes the post secret, and a times_read of -1 means there is no post.
  // Tests call this again inside a loop to replace the board between exports.
  void WriteBoard(std::int16_t author_shown, std::int16_t times_read, const std::string& author,
                  const std::vector<std::string>& lines, const SetupFields& setup = {}) {
    dir_.WriteFile("SFQUIPWL.CFG", SetupRecordBytes(setup));
    dir_.WriteFile("SFQUIPWL.DAT", PostRecordBytes(author_shown, times_read, author));
    dir_.WriteFile("SFQUIPWL.TXT", CrLfText(lines));
  }

  /// The wall in every format, written by WriteWallExports.
  std::vector<std::string> ExportEveryFormat() {
    // Callers pick results by position: 0 is JSON, 1 is HTML, 2 is plain text and 3 is ANSI.
    // Reordering the names would silently point their checks at the wrong format.
    const std::vector<std::string> names = {"wall.json", "wall.html", "wall.txt", "wall.ans"};
    // An empty list means no file failed. This is an EXPECT because GoogleTest's ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_EQ(WriteWallExports(files_, fakes_.clock, 20, names), std::vector<std::string>{});
    std::vector<std::string> exports;
    exports.reserve(names.size());
    for (const std::string& name : names) exports.push_back(dir_.ReadFile(name));
    return exports;
  }
};

TEST_F(WallExportTest, HostileTextStaysTextInEveryFormat) {
  SetupFields setup;
  setup.bbs_name = "<i>Board & \"Co\"</i>";
  WriteBoard(1, 2, kHostileName, {"~C" + kHostileLine, "`1E" + kHostileLine}, setup);
  const std::vector<std::string> exports = ExportEveryFormat();
  const std::string& json = exports[0];
  const std::string& page = exports[1];
  const std::string& text = exports[2];
  const std::string& ansi = exports[3];

  // The ANSI export is left out because it carries the PC's raw bytes, which are not valid UTF-8;
  // it has its own checks at the end.
  for (const std::string* utf8 : {&json, &page, &text}) EXPECT_TRUE(CleanUtf8(*utf8));
  EXPECT_TRUE(OnlyOwnMarkup(page));
  EXPECT_NE(page.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;q&#39;"),
            std::string::npos);
  // The search stops at the apostrophe, just before the name's control bytes, so it pins the
  // escaping and nothing about how those bytes are shown.
  EXPECT_NE(page.find("Author: &quot;&lt;b&gt;&amp;&#39;"), std::string::npos);
  EXPECT_NE(page.find("<title>&lt;i&gt;Board &amp; &quot;Co&quot;&lt;/i&gt;: Quipwall</title>"),
            std::string::npos);
  EXPECT_NE(json.find("\"board\": \"\\u003Ci\\u003EBoard \\u0026 \\\"Co\\\"\\u003C/i\\u003E\""),
            std::string::npos);
  EXPECT_NE(json.find("\\u003Cscript\\u003Ealert(\\\"x\\\")\\u003C/script\\u003E \\u0026"),
            std::string::npos);
  // Plain text has no markup to break out of, so here the same characters must come through
  // unescaped.
  EXPECT_NE(text.find("<script>alert(\"x\")</script> & 'q'"), std::string::npos);
  // The glyphs of the bytes from 128 up, as the PC shows them (the
  // screen's rows wrap the line after the first 32 of them).
  EXPECT_NE(json.find("ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟"
                      "╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"),
            std::string::npos);
  // These two follow the screen's rows, so just the 32 glyphs before the wrap, bytes 128 to 159,
  // can be found as one run.
  for (const std::string* utf8 : {&page, &text}) {
    EXPECT_NE(utf8->find("ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒ"), std::string::npos);
  }
  EXPECT_TRUE(OnlyOwnControls(ansi));
  // The same 32 bytes, unconverted this time.
  EXPECT_NE(ansi.find(HighBytes().substr(0, 32)), std::string::npos);
}

TEST_F(WallExportTest, ASecretPostsAuthorIsNeverNamed) {
  // The author must stay hidden whichever way the set-up's SecretAllowed stands: the post's own
  // record decides.
  for (const std::int16_t secret_allowed : {std::int16_t{1}, std::int16_t{0}}) {
    SCOPED_TRACE("SecretAllowed " + std::to_string(secret_allowed));
    SetupFields setup;
    setup.secret_allowed = secret_allowed;
    WriteBoard(0, 1, "Hidden Writer", {"~Ba quiet post"}, setup);
    for (const std::string& exported : ExportEveryFormat()) {
      // Looks for the first word alone, so a shortened or wrapped name would be caught as well.
      EXPECT_EQ(exported.find("Hidden"), std::string::npos) << exported;
      EXPECT_NE(exported.find("a quiet post"), std::string::npos);
    }
    EXPECT_NE(dir_.ReadFile("wall.json").find("\"author\": \"secret\""), std::string::npos);
    EXPECT_NE(dir_.ReadFile("wall.txt").find("Author: secret"), std::string::npos);
  }
}

TEST_F(WallExportTest, TheLivePlaceAndItsFactsFollowTheRecord) {
  SetupFields setup;
  // A limit of 2 gives three showings, since a post expires once its count exceeds the limit: 1 is
  // live, 3 is expired, and -1 is no post at all.
  setup.read_limit = 2;
  setup.default_message_on = 1;
  // Written once, ahead of the loop, because WriteBoard does not touch this file.
  dir_.WriteFile("SFQUIPWL.DFT", CrLfText({"~Athe sysop's words"}));
  struct Case {
    std::int16_t times_read;
    std::string_view facts;
    std::string_view shown;
  };
  for (const Case& c : {Case{1, "Shown: 1 of 3 times\n", "a live post"},
                        Case{3,
                             "Shown: 3 of 3 times (expired: the logon display shows the "
                             "default message)\n",
                             "the sysop's words"},
                        Case{-1,
                             "No post (erased, or none made since the set-up); the logon "
                             "display shows the default message\n",
                             "the sysop's words"}}) {
    SCOPED_TRACE(c.times_read);
    WriteBoard(1, c.times_read, "Jane Caller", {"~Ea live post"}, setup);
    const std::string text = ExportEveryFormat()[2];
    EXPECT_NE(text.find(c.facts), std::string::npos) << text;
    EXPECT_NE(text.find(c.shown), std::string::npos) << text;
  }
}

TEST_F(WallExportTest, AFileAlreadyHoldingTheWallIsLeftAlone) {
  WriteBoard(1, 0, "Jane Caller", {"hello"});
  ExportEveryFormat();
  const std::filesystem::file_time_type written =
      std::filesystem::last_write_time(dir_.path() / "wall.json");
  // Moving the time back an hour makes a rewrite visible even if both exports fall within one step
  // of the file system's clock.
  const std::filesystem::file_time_type marked = written - std::chrono::hours(1);
  std::filesystem::last_write_time(dir_.path() / "wall.json", marked);
  ExportEveryFormat();
  EXPECT_EQ(std::filesystem::last_write_time(dir_.path() / "wall.json"), marked);
}

TEST_F(WallExportTest, AFileThatCannotBeWrittenIsReportedAndTheOthersWritten) {
  WriteBoard(1, 0, "Jane Caller", {"hello"});
  // The bad names surround a good one, to show that neither stops it. The unknown extension is
  // reported first although it comes last in the list.
  const std::vector<std::string> problems =
      WriteWallExports(files_, fakes_.clock, 20, {"no/such/folder/wall.json", "wall.txt", "x.doc"});
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("x.doc not written: its name ends in none of"), std::string::npos);
  EXPECT_NE(problems[1].find("wall.json not written: run-time error 76"), std::string::npos)
      << problems[1];
  EXPECT_NE(dir_.ReadFile("wall.txt").find("hello"), std::string::npos);
}

// A board file the wall needs and cannot be read stops the export before
// any file is written, and the line names that file and why; a file that
// cannot be written says why too.
TEST_F(WallExportTest, AFailureNamesItsFileAndWhy) {
  WriteBoard(1, 0, "Jane Caller", {"hello"});
  std::filesystem::remove(dir_.path() / "SFQUIPWL.TXT");
  // The whole list is compared: one line for the unreadable board, with no further line for the
  // export that was never begun.
  EXPECT_EQ(WriteWallExports(files_, fakes_.clock, 20, {"wall.json"}),
            std::vector<std::string>{"the wall was not exported: error 53 (file not found): "
                                     "cannot open " +
                                     (dir_.path() / "SFQUIPWL.TXT").string() +
                                     ": No such file or directory"});
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "wall.json"));

  // Puts the text back, so the only thing left to fail is the missing folder.
  dir_.WriteFile("SFQUIPWL.TXT", CrLfText({"hello"}));
  // Two folders are missing, "no" and "no/such"; the message names the outermost one.
  EXPECT_EQ(WriteWallExports(files_, fakes_.clock, 20, {"no/such/wall.json"}),
            std::vector<std::string>{(dir_.path() / "no/such/wall.json").string() +
                                     " not written: run-time error 76 (path not found): the "
                                     "folder " +
                                     (dir_.path() / "no").string() + " does not exist"});
}

TEST(WallFormat, ByTheFileNamesExtensionInAnyCase) {
  struct Case {
    std::string_view name;
    std::optional<WallFormat> format;
  };
  // Only the last extension of the last path component counts, so a dot in a folder's name gives
  // no format, and neither does ".json" followed by ".bak".
  for (const Case& c :
       {Case{"wall.json", WallFormat::kJson}, Case{"Wall.HTML", WallFormat::kHtml},
        Case{"/srv/www/index.htm", WallFormat::kHtml}, Case{"finger.txt", WallFormat::kText},
        Case{"BULLET.ANS", WallFormat::kAnsi}, Case{"wall", std::nullopt},
        Case{"a.json/wall", std::nullopt}, Case{"wall.json.bak", std::nullopt}}) {
    EXPECT_EQ(FormatForFileName(c.name), c.format) << c.name;
  }
}

TEST(ExportFiles, TheSettingsPartsBetweenColons) {
  // The colons make five parts, two of them empty (between the double colon and after the last
  // one). Empty parts are dropped, leaving three.
  EXPECT_EQ(ExportFilesOf("/srv/www/wall.html:wall.json::w.ans:"),
            (std::vector<std::string>{"/srv/www/wall.html", "wall.json", "w.ans"}));
  EXPECT_EQ(ExportFilesOf(""), std::vector<std::string>{});
}

TEST(PictureConsole, KeepsWhatScrollsOffTheTopUntilAClear) {
  PictureConsole console;
  // Each line ends with a line break, so 40 lines leave the cursor on row 41; with 25 rows on the
  // screen, 16 have scrolled off.
  for (int line = 1; line <= 40; ++line) console.Print("line " + std::to_string(line) + "\r\n");
  ScreenPicture picture = console.Picture();
  // 40 lines and the cursor's empty row after them.
  ASSERT_EQ(picture.rows.size(), 41u);
  EXPECT_EQ(picture.rows[0][5].byte, '1');
  EXPECT_EQ(picture.rows[39][5].byte, '4');
  EXPECT_EQ(picture.rows[39][6].byte, '0');

  // A glyph in the last column of the last row scrolls too.
  console.SetCursor(25, 80);
  console.Print("Z");
  picture = console.Picture();
  ASSERT_EQ(picture.rows.size(), 42u);
  EXPECT_EQ(picture.rows[40][79].byte, 'Z');

  console.Clear();
  console.Print("fresh");
  picture = console.Picture();
  ASSERT_EQ(picture.rows.size(), 1u);
  EXPECT_EQ(picture.rows[0][0].byte, 'f');
}

}  // namespace
}  // namespace quipwall
