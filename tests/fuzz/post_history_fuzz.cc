// SFQUIPWL.HIS over any bytes: the reader never fails on them, tells a
// whole file from a damaged or a newer one, and a whole one is written
// back byte for byte; a history the door may write takes a new post, lets
// an entry leave and keeps the rest as they were.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "door/post_history.h"
#include "fuzz/fuzz_input.h"

namespace quipwall::fuzz {
namespace {

bool SamePosts(const PostHistory& a, const PostHistory& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (std::size_t i = 0; i < a.entries.size(); ++i) {
    if (a.entries[i].bytes != b.entries[i].bytes || !(a.entries[i].post == b.entries[i].post)) {
      return false;
    }
  }
  return true;
}

void CheckHistory(FuzzInput& input) {
  const std::size_t leaving = input.Byte() % 4;
  const std::size_t limit = input.Byte() % 8;
  KeptPost joining;
  joining.AuthorName = std::string(30, 'a');
  joining.ReplacedAt = "01-02-2003 04:05:06";
  joining.Text = input.ShortText();
  const std::string file = input.Rest();

  const PostHistory history = PostHistory::Decode(file);
  Check(history.Writable() == (history.health == HistoryHealth::kWhole),
        "only a whole history of this version may be written");
  Check(history.Writable() == history.problem.empty(), "every problem is named, and only then");
  for (const HistoryEntry& entry : history.entries) {
    Check(entry.post.AuthorName.size() == 30, "an author is the post record's 30 bytes");
    Check(entry.post.ReplacedAt.size() == 19, "a date is mm-dd-yyyy hh:mm:ss");
    Check(entry.post.Text.size() <= kMostKeptTextBytes, "no kept text is larger than a post");
    Check(entry.unknown_tags.empty() || history.health != HistoryHealth::kWhole,
          "an unknown field never passes as this version's");
  }
  if (!history.Writable()) return;

  Check(history.entries.size() > kMostHistoryLimit ||
            HistoryAfter(history, 0, std::nullopt, kMostHistoryLimit) == file,
        "a whole history is written back byte for byte");
  const PostHistory after = PostHistory::Decode(HistoryAfter(history, leaving, joining, limit));
  Check(after.Writable(), "what the door writes it reads back whole");
  PostHistory expected;
  std::size_t kept = 0;
  const std::optional<std::string> first =
      limit > 0 ? std::optional<std::string>(HistoryAfter({}, 0, joining, 1)) : std::nullopt;
  if (first) {
    expected.entries = PostHistory::Decode(*first).entries;
    ++kept;
  }
  for (std::size_t number = 1; number <= history.entries.size() && kept < limit; ++number) {
    if (number == leaving) continue;
    expected.entries.push_back(history.entries[number - 1]);
    ++kept;
  }
  Check(SamePosts(after, expected),
        "the new post first, the leaving one gone, the others as they were, the newest kept");
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::CheckHistory(input);
  return 0;
}
