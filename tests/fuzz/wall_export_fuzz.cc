// The wall's exports over any post, author, set-up and default message: the
// door's own logon display draws them, and every format keeps what a caller
// or the sysop wrote as text: UTF-8 without controls, a page with only its
// own markup, an ANSI file with only its colour codes, a secret author
// never named.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fakes/export_checks.h"
#include "fakes/fake_platform.h"
#include "fakes/record_bytes.h"
#include "fuzz/fuzz_input.h"
#include "platform/linux_dos_files.h"
#include "sysop/wall_formats.h"
#include "sysop/wall_reading.h"

namespace quipwall::fuzz {
namespace {

void Write(const testing::ScopedTempDir& folder, const char* name, const std::string& bytes) {
  std::FILE* file = std::fopen((folder.path() / name).c_str(), "wb");
  Check(file != nullptr, "the board's files can be written");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

/// Lines of text from the input, each as the door's text files end it.
std::vector<std::string> Lines(FuzzInput& input, std::size_t most) {
  std::vector<std::string> lines;
  const std::size_t count = input.Byte() % (most + 1);
  for (std::size_t i = 0; i < count; ++i) lines.push_back(input.ShortText());
  return lines;
}

void RunCase(FuzzInput& input) {
  const std::uint8_t switches = input.Byte();
  testing::SetupFields setup;
  setup.secret_allowed = switches & 1;
  setup.default_message_on = (switches >> 1) & 1;
  setup.read_limit = static_cast<std::int16_t>(input.Byte() % 8);
  setup.bbs_name = input.Bytes(60);
  const std::int16_t author_shown = (switches >> 2) & 1;
  const auto times_read = static_cast<std::int16_t>(static_cast<int>(input.Byte() % 12) - 2);
  const std::string author = input.Bytes(30);
  const std::vector<std::string> post = Lines(input, 30);
  const std::vector<std::string> default_message = Lines(input, 8);

  testing::ScopedTempDir folder;
  Write(folder, "SFQUIPWL.CFG", testing::SetupRecordBytes(setup));
  Write(folder, "SFQUIPWL.DAT", testing::PostRecordBytes(author_shown, times_read, author));
  Write(folder, "SFQUIPWL.TXT", testing::CrLfText(post));
  Write(folder, "SFQUIPWL.DFT", testing::CrLfText(default_message));
  LinuxDosFiles files(DriveMap(), folder.path());
  testing::FakeClock clock;
  std::string problem;
  const Result<std::optional<Wall>> read = ReadWall(files, clock, 20, problem);
  Check(read.ok(), "a board's files are read without a failure");
  const std::optional<Wall> wall = read.ok() ? *read : std::nullopt;
  Check(wall.has_value(), "a set-up board's wall is read");

  const std::string json = WallIn(WallFormat::kJson, *wall);
  const std::string page = WallIn(WallFormat::kHtml, *wall);
  const std::string text = WallIn(WallFormat::kText, *wall);
  const std::string ansi = WallIn(WallFormat::kAnsi, *wall);
  Check(testing::CleanUtf8(json), "the JSON is UTF-8 without a control");
  Check(testing::CleanUtf8(page), "the page is UTF-8 without a control");
  Check(testing::CleanUtf8(text), "the text is UTF-8 without a control");
  Check(testing::OnlyOwnMarkup(page), "the page holds only its own markup");
  Check(testing::OnlyOwnControls(ansi), "the ANSI file acts only by its colour codes");
  if (wall->live.has_post) {
    Check(wall->live.secret == (author_shown == 0), "a secret post is one");
    Check(!wall->live.secret || wall->live.author.empty(), "a secret post's author is not kept");
    Check(!wall->live.secret || json.find("\"author\": \"secret\"") != std::string::npos,
          "a secret post's author is \"secret\"");
  }
  for (const PictureRow& row : wall->live.screen.rows) {
    Check(row.size() == 80, "a drawn row is 80 cells");
  }
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
