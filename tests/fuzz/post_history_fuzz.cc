// SFQUIPWL.HIS over any bytes: the reader never fails on them, tells a
// whole file from a damaged or a newer one, and a whole one is written
// back with the same posts under the same numbers; a history the door
// may write takes a new post under the next number, lets an entry leave and
// keeps the rest as they were, each under its number.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/post_history.h"
#include "fuzz/fuzz_input.h"

namespace quipwall::fuzz {
namespace {

/// The same posts under the same numbers, whatever numbers their entries
/// store.
bool SamePosts(const PostHistory& a, const std::vector<KeptPost>& b,
               const std::vector<std::uint32_t>& b_numbers) {
  if (a.entries.size() != b.size()) return false;
  const std::vector<std::uint32_t> a_numbers = KeptPostNumbers(a);
  for (std::size_t i = 0; i < b.size(); ++i) {
    KeptPost a_post = a.entries[i].post;
    KeptPost b_post = b[i];
    a_post.Number = 0;
    b_post.Number = 0;
    if (!(a_post == b_post) || a_numbers[i] != b_numbers[i]) return false;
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

  const std::vector<std::uint32_t> numbers = KeptPostNumbers(history);
  std::uint32_t highest = 0;
  for (const std::uint32_t number : numbers) highest = std::max(highest, number);
  std::vector<KeptPost> same;
  for (const HistoryEntry& entry : history.entries) same.push_back(entry.post);
  Check(
      history.entries.size() > kMostHistoryLimit ||
          SamePosts(PostHistory::Decode(HistoryAfter(history, 0, std::nullopt, kMostHistoryLimit)),
                    same, numbers),
      "a whole history written whole holds the same posts under the same numbers");
  if (const std::optional<std::string> entry = HistoryAppendEntry(history, joining, limit)) {
    const PostHistory appended = PostHistory::Decode(file + *entry);
    KeptPost numbered = joining;
    numbered.Number = (numbers.empty() ? 0 : numbers.front()) + 1;
    Check(appended.Writable() && !appended.entries.empty() &&
              appended.entries.front().post == numbered &&
              appended.entries.size() == std::min(history.entries.size() + 1, limit),
          "an appended post is the newest under the next number, the newest kept with it");
  }
  const PostHistory after = PostHistory::Decode(HistoryAfter(history, leaving, joining, limit));
  Check(after.Writable(), "what the door writes it reads back whole");
  std::vector<KeptPost> expected;
  std::vector<std::uint32_t> expected_numbers;
  if (limit > 0) {
    expected.push_back(joining);
    expected_numbers.push_back(highest + 1);
  }
  for (std::size_t number = 1; number <= history.entries.size() && expected.size() < limit;
       ++number) {
    if (number == leaving) continue;
    expected.push_back(history.entries[number - 1].post);
    expected_numbers.push_back(numbers[number - 1]);
  }
  Check(SamePosts(after, expected, expected_numbers),
        "the new post first under the next number, the leaving one gone, the others as they "
        "were under their numbers, the newest kept");
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::CheckHistory(input);
  return 0;
}
