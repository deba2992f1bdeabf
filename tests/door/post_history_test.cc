/*
 * Checks the history of replaced posts at the level of its bytes: reading formats 1 and 2,
 * appending an entry, rewriting the file whole or in pieces, and telling damage from a newer
 * version's data. Expected files are put together by the byte builders in the fakes and compared
 * with what HistoryAppendEntry and HistoryAfter give, so both sides of the format are pinned down
 * separately. Order is the thing to watch: a PostHistory lists its entries newest first and so
 * does a format 1 file, but a format 2 file stores them oldest first, which is what lets it grow
 * by appending.
 */
#include "door/post_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/records.h"
#include "fakes/record_bytes.h"

namespace quipwall {
namespace {

using testing::HistoryEntry2Bytes;
using testing::HistoryEntryBytes;
using testing::HistoryFieldBytes;
using testing::HistoryFile2Bytes;
using testing::HistoryFile2Of;
using testing::HistoryFileBytes;
using testing::KeptPostFields;

// The author is made 30 bytes long and the date has 19, the sizes a reader insists on;
// WholeEntriesWithWrongFieldsAreDamage shows shorter ones refused. The number is not set here:
// Numbered does that for an entry expected in a file.
KeptPostFields Fields(const std::string& author, std::int16_t times_read, std::string text) {
  KeptPostFields fields;
  fields.author_name = testing::FixedText(author, 30);
  fields.author_shown = 1;
  fields.times_read = times_read;
  fields.replaced_at = "03-04-2025 10:11:12";
  fields.text = std::move(text);
  return fields;
}

// Carries the number along as the fields have it. A post that joins a history gets its number from
// the history instead: Kept(kAnn), never numbered here, is stored as number 1 in an empty one.
KeptPost Kept(const KeptPostFields& fields) {
  KeptPost post;
  post.AuthorName = fields.author_name;
  post.AuthorShown = fields.author_shown;
  post.TimesRead = fields.times_read;
  post.ReplacedAt = fields.replaced_at;
  post.Text = fields.text;
  post.Number = fields.number;
  return post;
}

/// `fields` as the entry numbered `number`.
KeptPostFields Numbered(KeptPostFields fields, std::uint32_t number) {
  fields.number = number;
  return fields;
}

// Keeps the reader's order, newest first, and drops what an entry knows of its place in the file,
// so that whole lists of posts can be compared.
std::vector<KeptPost> Posts(const PostHistory& history) {
  std::vector<KeptPost> posts;
  for (const HistoryEntry& entry : history.entries) posts.push_back(entry.post);
  return posts;
}

const KeptPostFields kAnn = Fields("Ann", 3, "~7Written by Ann\r\n");
// A text as a sysop may have made it by hand: LF and lone CR line ends, a
// Ctrl-Z and a NUL, which the history keeps exactly.
const KeptPostFields kBob = Fields("Bob", -1, std::string("one\ntwo\rthree\x1a", 14) + '\0');
// An empty text is still a whole entry. The text is the one field whose length may vary, so no
// entry is shorter than this one.
const KeptPostFields kCy = Fields("Cy", 0, "");

/// `history`'s file after a post appends `joining` to `file`.
std::string Appended(const std::string& file, const KeptPost& joining, std::size_t limit) {
  // Reading one entry is enough for an append: the newest one stores its own number, its place in
  // the file and the count of entries kept. When the append is refused, the check below fails and
  // the file comes back unchanged.
  const std::optional<std::string> entry =
      HistoryAppendEntry(PostHistory::Decode(file, 1), joining, limit);
  EXPECT_TRUE(entry.has_value());
  return file + entry.value_or("");
}

TEST(PostHistoryTest, WritesTheFormatSpelledOutAppendsAndReadsItBack) {
  // A missing file and an empty one are different things: Decode(std::string()) is damage, as a
  // later test shows.
  const PostHistory empty = PostHistory::Decode(std::nullopt);
  EXPECT_EQ(empty.health, HistoryHealth::kWhole) << "no file is an empty history";
  EXPECT_TRUE(empty.entries.empty());

  const std::string one = HistoryAfter(empty, 0, Kept(kAnn), kDefaultHistoryLimit);
  // The two numbers after the fields are the entry's place and the count kept with it. Both are 1,
  // 2, 3 for these entries, because no limit has been reached yet.
  EXPECT_EQ(one, HistoryFile2Bytes({HistoryEntry2Bytes(Numbered(kAnn, 1), 1, 1)}));
  const std::string three = Appended(Appended(one, Kept(kBob), 20), Kept(kCy), 20);
  EXPECT_EQ(three, HistoryFile2Bytes({HistoryEntry2Bytes(Numbered(kAnn, 1), 1, 1),
                                      HistoryEntry2Bytes(Numbered(kBob, 2), 2, 2),
                                      HistoryEntry2Bytes(Numbered(kCy, 3), 3, 3)}))
      << "oldest first, each appended under the number it joined with";
  const PostHistory read = PostHistory::Decode(three);
  EXPECT_EQ(read.health, HistoryHealth::kWhole);
  EXPECT_EQ(read.problem, "");
  EXPECT_EQ(Posts(read), (std::vector<KeptPost>{Kept(Numbered(kCy, 3)), Kept(Numbered(kBob, 2)),
                                                Kept(Numbered(kAnn, 1))}))
      << "read newest first";
  EXPECT_TRUE(read.Writable());
  // The bytes agree because a rewrite numbers places and counts afresh from the oldest entry, 1,
  // 2, 3, which is just what the appends stored here.
  EXPECT_EQ(HistoryAfter(read, 0, std::nullopt, 20), three) << "written whole, the same bytes";
  EXPECT_EQ(Crc32c("123456789"), 0xE3069283u) << "the check's own test value";
}

// The check is taken several bytes and several runs at a time: every length
// around those steps agrees with the check taken a bit at a time.
TEST(PostHistoryTest, TheCheckAgreesWithItsDefinitionAtEveryLength) {
  std::string bytes;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    // Unsigned arithmetic wraps, so every run gives the same bytes. The top byte is taken because
    // the low bits of such a generator repeat after a short period.
    seed = seed * 1103515245u + 12345u;
    bytes += static_cast<char>(seed >> 24);
  }
  // The lengths sit on and beside 8, 256, 768 and multiples of 768, with 775 and 776 for a long
  // run followed by a short step. A change to the step sizes in Crc32c needs new lengths here.
  constexpr std::array<std::size_t, 17> kLengths = {
      0, 1, 7, 8, 9, 255, 767, 768, 769, 775, 776, 1535, 1536, 1537, 2304, 3300, 5000};
  for (const std::size_t length : kLengths) {
    const std::string_view part = std::string_view(bytes).substr(0, length);
    EXPECT_EQ(Crc32c(part), testing::Crc32cBitwise(part)) << length << " bytes";
    // Starting at byte 3 shifts the data off its alignment. substr gives what is left, so the
    // length 5000 compares 4997 bytes here.
    const std::string_view unaligned = std::string_view(bytes).substr(3, length);
    EXPECT_EQ(Crc32c(unaligned), testing::Crc32cBitwise(unaligned))
        << length << " bytes, unaligned";
  }
}

// The file keeps entries that left the history until it is compacted: the
// newest entry's count says how many are kept, so a lowered limit hides
// the rest at once and a raised one brings none of them back.
TEST(PostHistoryTest, TheNewestEntryCountsTheKeptAndTheFileIsCompactedPastTwiceTheLimit) {
  // At a limit of 2 the file grows to three entries, Ann, Bob and Cy, but Cy's stores a count of
  // 2, so only Cy and Bob are read back.
  std::string file = HistoryAfter(PostHistory{}, 0, Kept(kAnn), 2);
  file = Appended(Appended(file, Kept(kBob), 2), Kept(kCy), 2);
  EXPECT_EQ(Posts(PostHistory::Decode(file)),
            (std::vector<KeptPost>{Kept(Numbered(kCy, 3)), Kept(Numbered(kBob, 2))}));
  const KeptPostFields kDee = Fields("Dee", 7, "~7Written by Dee\r\n");
  // Dee's entry counts the two that were kept and itself, so 3, whatever room the limit of 20
  // leaves. Ann's bytes are still in the file but outside that count.
  const std::string four = Appended(file, Kept(kDee), 20);
  EXPECT_EQ(KeptPostNumbers(PostHistory::Decode(four)), (std::vector<std::uint32_t>{4, 3, 2}))
      << "a raised limit keeps the new entry and those kept, not Ann's";
  // The file holds four entries, which is twice the limit of 2 and still allowed; one more would
  // make five. The newest entry's place tells this without reading the others.
  EXPECT_EQ(HistoryAppendEntry(PostHistory::Decode(four, 1), Kept(kAnn), 2), std::nullopt)
      << "a fifth entry would pass twice the limit: the file is written whole";
  // Dee (4) and Cy (3) are read. Ann joins again as 5, and the limit of 2 leaves 5 and 4, at
  // places 2 and 1 of the new file.
  const PostHistory kept = PostHistory::Decode(four, 2);
  EXPECT_EQ(HistoryAfter(kept, 0, Kept(kAnn), 2),
            HistoryFile2Of({Numbered(kAnn, 5), Numbered(kDee, 4)}))
      << "compacted: only the kept entries, each in its new place";
  EXPECT_EQ(HistoryAppendEntry(PostHistory::Decode(HistoryFileBytes({HistoryEntryBytes(kCy)}), 1),
                               Kept(kAnn), 20),
            std::nullopt)
      << "a file of format 1 is written whole once, in format 2";
  // With a limit of 0 the new post is not kept, so there is no entry to append; emptying the
  // history takes a rewrite, the case "keeping none" below.
  EXPECT_EQ(HistoryAppendEntry(PostHistory::Decode(four, 1), Kept(kAnn), 0), std::nullopt);
}

TEST(PostHistoryTest, ReplacedAtIsAlwaysOfTheSizeEveryReaderTakes) {
  struct Case {
    const char* date;
    const char* time;
    const char* kept;
  };
  // A date and time must come to 10 + 1 + 8 = 19 characters. A year of five or more digits would
  // make it longer, so it is held at 9999, and empty parts are filled with spaces.
  const Case cases[] = {
      {"03-04-2025", "10:11:12", "03-04-2025 10:11:12"},
      {"01-01-10000", "12:00:00", "01-01-9999 12:00:00"},
      {"12-31-123456", "23:59:59", "12-31-9999 23:59:59"},
      {"", "", "                   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const std::string kept = ReplacedAtText(c.date, c.time);
    EXPECT_EQ(kept, c.kept);
    KeptPost post = Kept(kAnn);
    post.ReplacedAt = kept;
    // Equal text alone would not show that a reader accepts it, so each result also goes through a
    // written file and back.
    const PostHistory read =
        PostHistory::Decode(HistoryAfter(PostHistory{}, 0, post, kDefaultHistoryLimit));
    EXPECT_TRUE(read.Writable()) << read.problem;
  }
}

TEST(PostHistoryTest, AReaderOfTheNewestEntriesStopsThereAndCallsNothingBeyondDamage) {
  // Format 1 stores the newest entry first, so bytes taken off the end come out of Ann's, the
  // oldest.
  std::string file =
      HistoryFileBytes({HistoryEntryBytes(kCy), HistoryEntryBytes(kBob), HistoryEntryBytes(kAnn)});
  file.resize(file.size() - 3);  // the oldest entry cut short
  const PostHistory newest = PostHistory::Decode(file, 2);
  EXPECT_TRUE(newest.Writable()) << newest.problem;
  EXPECT_EQ(Posts(newest), (std::vector<KeptPost>{Kept(kCy), Kept(kBob)}));
  EXPECT_FALSE(PostHistory::Decode(file).Writable()) << "read whole, the cut is found";
  // Taking off 200 bytes reaches past Ann's entry into the two that are asked for.
  EXPECT_FALSE(PostHistory::Decode(file.substr(0, file.size() - 200), 2).Writable())
      << "a cut inside the entries read is damage";

  // Format 2 is read from its end: damage older than the entries read is
  // never looked at, so a post costs the same however long the file.
  std::string appended = HistoryFile2Of({Numbered(kCy, 3), Numbered(kBob, 2), Numbered(kAnn, 1)});
  // The header of format 2 is 10 bytes long and the oldest entry follows it, so byte 14 is the
  // fifth of Ann's entry.
  appended[14] = static_cast<char>(appended[14] ^ 1);  // inside the oldest entry
  const PostHistory newest2 = PostHistory::Decode(appended, 2);
  EXPECT_TRUE(newest2.Writable()) << newest2.problem;
  EXPECT_EQ(KeptPostNumbers(newest2), (std::vector<std::uint32_t>{3, 2}));
  // Problems count entries from the newest, so the oldest of three is entry 3 although it comes
  // first in the file.
  EXPECT_EQ(PostHistory::Decode(appended).problem, "entry 3 fails its check");
}

// The three entries come from an older version's file, without numbers:
// they count 1, 2, 3 from the oldest, and the rewrite in format 2 stores
// those, so each keeps its number when an older one leaves; the new one
// joins as 4.
TEST(PostHistoryTest, NewEntryGoesFirstTheLeavingOneGoesAndOnlyTheNewestAreKept) {
  const PostHistory three = PostHistory::Decode(
      HistoryFileBytes({HistoryEntryBytes(kCy), HistoryEntryBytes(kBob), HistoryEntryBytes(kAnn)}));
  EXPECT_EQ(KeptPostNumbers(three), (std::vector<std::uint32_t>{3, 2, 1}));
  const KeptPostFields kDee = Fields("Dee", 7, "~7Written by Dee\r\n");
  const KeptPostFields dee = Numbered(kDee, 4);
  const KeptPostFields cy = Numbered(kCy, 3);
  const KeptPostFields bob = Numbered(kBob, 2);
  const KeptPostFields ann = Numbered(kAnn, 1);
  struct Case {
    const char* what;
    // The place of the entry that leaves, counted from 1 at the newest; 0 means that none does. In
    // the list Cy, Bob, Ann, a 2 takes out Bob.
    std::size_t leaving;
    bool joins;
    std::size_t limit;
    // Newest first, like the other lists here; HistoryFile2Of turns it round for the file.
    std::vector<KeptPostFields> after;
  };
  // The order of the steps shows in "leaving before trimming": Cy goes first, Dee joins, and the
  // limit of 2 leaves Dee and Bob. Trimming first would have dropped Bob and left Dee alone.
  const Case cases[] = {
      {"appended", 0, true, 20, {dee, cy, bob, ann}},
      {"appended, then trimmed to the limit", 0, true, 2, {dee, cy}},
      {"a limit of one keeps the new entry alone", 0, true, 1, {dee}},
      {"the restored one leaves as the replaced one joins", 2, true, 20, {dee, cy, ann}},
      {"the newest leaves", 1, true, 3, {dee, bob, ann}},
      {"leaving before trimming", 1, true, 2, {dee, bob}},
      {"only leaving (nothing to keep)", 3, false, 20, {cy, bob}},
      {"a shrunk limit trims old entries", 0, false, 1, {cy}},
      {"keeping none", 0, true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HistoryAfter(three, c.leaving,
                           c.joins ? std::optional<KeptPost>(Kept(kDee)) : std::nullopt, c.limit),
              HistoryFile2Of(c.after));
  }
}

// Numbers once stored stay: the newest leaving (its number 7) does not
// hand 7 to the next post, and the numbers of the others do not move.
TEST(PostHistoryTest, StoredNumbersStayAndTheNextIsOneMoreThanAnyKept) {
  // Ann's entry has no number stored and gets 1, its count from the oldest, while 7 and 5 are
  // taken as stored.
  const PostHistory kept = PostHistory::Decode(
      HistoryFileBytes({HistoryEntryBytes(Numbered(kCy, 7)), HistoryEntryBytes(Numbered(kBob, 5)),
                        HistoryEntryBytes(kAnn)}));
  EXPECT_EQ(KeptPostNumbers(kept), (std::vector<std::uint32_t>{7, 5, 1}));
  // The next number is worked out from all the entries read, including the one that leaves: 7 + 1
  // = 8, although 7 itself goes. Otherwise the new post would be 6, below a number already given
  // out.
  const PostHistory after = PostHistory::Decode(HistoryAfter(kept, 1, Kept(kCy), 20));
  EXPECT_EQ(KeptPostNumbers(after), (std::vector<std::uint32_t>{8, 5, 1}));
  EXPECT_EQ(KeptPostNumbers(PostHistory::Decode(HistoryAfter(after, 3, std::nullopt, 20))),
            (std::vector<std::uint32_t>{8, 5}));
}

// The reader takes the file from its end in large blocks: entries of the
// largest kept text cross them, and each is still read whole.
TEST(PostHistoryTest, EntriesOfTheLargestTextAreReadWholeAcrossTheReadersBlocks) {
  std::vector<KeptPostFields> posts;
  // Each text has its own length and letter, from "e" for number 4 to "b" for number 1, so a piece
  // taken from the wrong entry or a boundary off by one shows up in the comparison.
  for (std::uint32_t number = 4; number >= 1; --number) {
    posts.push_back(Numbered(
        Fields("Big", 1, std::string(kMostKeptTextBytes - number, static_cast<char>('a' + number))),
        number));
  }
  const PostHistory read = PostHistory::Decode(HistoryFile2Of(posts));
  ASSERT_TRUE(read.Writable()) << read.problem;
  std::vector<KeptPost> expected;
  expected.reserve(posts.size());
  for (const KeptPostFields& post : posts) expected.push_back(Kept(post));
  EXPECT_EQ(Posts(read), expected);
}

// A rewrite in pieces reads each kept entry again where the reader found
// it and gives the same file as the rewrite held whole.
TEST(PostHistoryTest, TheRewriteInPiecesGivesTheFileOfTheRewriteHeldWhole) {
  const KeptPostFields kDee = Fields("Dee", 7, "~7Written by Dee\r\n");
  std::string file = HistoryAfter(PostHistory{}, 0, Kept(kAnn), 20);
  // At a limit of 3 the file ends with four entries of which Dee's counts three as kept: Dee 4, Cy
  // 3 and Bob 2. Ann's is there but must not come back in a rewrite.
  for (const KeptPostFields& next : {kBob, kCy, kDee}) file = Appended(file, Kept(next), 3);
  // Holds the file by reference, so the byte changed further down is seen by the second reading
  // and not by the first.
  const auto read = [&file](std::int64_t offset, std::size_t size) -> Result<std::string> {
    return file.substr(static_cast<std::size_t>(offset), size);
  };
  struct Case {
    std::size_t leaving;
    bool joins;
    std::size_t limit;
  };
  // The cases {2, true, 0} and {3, true, 1} name a leaving entry beyond the limit + 1 entries that
  // are read; both ways of rewriting must still agree on them.
  const Case cases[] = {{2, true, 20}, {1, true, 3}, {3, false, 20}, {1, true, 2},
                        {2, true, 0},  {3, true, 1}, {0, true, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE("leaving " + std::to_string(c.leaving) + ", limit " + std::to_string(c.limit));
    std::vector<HistoryEntrySpan> spans;
    const PostHistory history =
        PostHistory::Read(static_cast<std::int64_t>(file.size()), read, c.limit + 1,
                          [&spans](const HistoryEntry& entry, std::uint32_t number) {
                            // A span says only where the entry lies and what its number is, so the
                            // rewrite has to fetch the entry's bytes through `read` again.
                            spans.push_back(HistoryEntrySpan{entry.offset, entry.bytes, number});
                          });
    ASSERT_TRUE(history.Writable()) << history.problem;
    const std::optional<KeptPost> joining =
        c.joins ? std::optional<KeptPost>(Kept(kDee)) : std::nullopt;
    const std::function<Result<std::string>()> pieces =
        HistoryAfterInPieces(spans, c.leaving, joining, c.limit, read);
    std::string written;
    // An empty piece marks the end. A failed one ends the loop too, and then the text is too short
    // and the comparison fails.
    for (Result<std::string> piece = pieces(); piece.ok() && !piece->empty(); piece = pieces()) {
      written += *piece;
    }
    EXPECT_EQ(written,
              HistoryAfter(PostHistory::Decode(file, c.limit + 1), c.leaving, joining, c.limit));
  }
  std::vector<HistoryEntrySpan> spans;
  PostHistory::Read(static_cast<std::int64_t>(file.size()), read, 3,
                    [&spans](const HistoryEntry& entry, std::uint32_t number) {
                      spans.push_back(HistoryEntrySpan{entry.offset, entry.bytes, number});
                    });
  file[static_cast<std::size_t>(spans[1].offset) + 20] ^= 1;  // changed after it was read
  // Nothing leaves or joins, so the changed entry is one that has to be copied. The rewrite checks
  // it again as it copies and gives an error instead of storing bytes that differ from those first
  // read.
  const std::function<Result<std::string>()> pieces =
      HistoryAfterInPieces(spans, 0, std::nullopt, 20, read);
  Result<std::string> piece = pieces();
  while (piece.ok() && !piece->empty()) piece = pieces();
  // A rewrite that ran to its end counts as 0 here, so the test fails if the change goes
  // unnoticed.
  EXPECT_EQ(piece.ok() ? 0 : piece.error(), run_time_error::kDeviceIo);
}

// An entry of format 1 in any order of its fields, or with a number of 0,
// is read as the post it holds and written in format 2 under its number.
TEST(PostHistoryTest, AFormatOneFileIsWrittenInFormatTwoUnderTheSameNumbers) {
  // The tags are 1 for the author, 2 for whether it is shown, 3 for the times read, 4 for the
  // date, 5 for the text and 6 for the number. Format 2 adds 7 for the count and 8 for the place.
  const std::string author = HistoryFieldBytes(1, testing::FixedText("Ann", 30));
  const std::string shown = HistoryFieldBytes(2, testing::Int16Bytes(1));
  const std::string times = HistoryFieldBytes(3, testing::Int16Bytes(0));
  const std::string date = HistoryFieldBytes(4, "03-04-2025 10:11:12");
  const std::string text = HistoryFieldBytes(5, "x\r\n");
  const std::string number_zero = HistoryFieldBytes(6, std::string(4, '\0'));
  const std::string reordered =
      testing::HistoryEntryOfFields(text + date + times + shown + author + number_zero);
  // A stored number of 0 is taken as no number, so Ann, the oldest, becomes 1. Bob keeps his
  // stored 3, and the post that joins gets 4.
  const PostHistory read =
      PostHistory::Decode(HistoryFileBytes({HistoryEntryBytes(Numbered(kBob, 3)), reordered}));
  ASSERT_TRUE(read.Writable()) << read.problem;
  KeptPostFields ann = Fields("Ann", 0, "x\r\n");
  EXPECT_EQ(HistoryAfter(read, 0, Kept(kCy), 20),
            HistoryFile2Of({Numbered(kCy, 4), Numbered(kBob, 3), Numbered(ann, 1)}));
}

TEST(PostHistoryTest, AnyCutOrChangedByteIsFoundAndTheEntriesBeforeItKept) {
  const std::string first = HistoryEntryBytes(kCy);
  const std::string file =
      HistoryFileBytes({first, HistoryEntryBytes(kBob), HistoryEntryBytes(kAnn)});
  const std::size_t header = 14;
  // Format 1 states in its header how many entries follow, so a cut is noticed even where it falls
  // exactly between two entries.
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const PostHistory read = PostHistory::Decode(file.substr(0, cut));
    EXPECT_EQ(read.health, HistoryHealth::kDamaged);
    EXPECT_NE(read.problem, "");
    EXPECT_FALSE(read.Writable());
    // Cy's entry comes first, so it must survive each cut that falls after its last byte.
    const std::size_t whole = cut >= header + first.size() ? 1 : 0;
    EXPECT_GE(read.entries.size(), whole) << "entries before the cut are still read";
    EXPECT_LE(read.entries.size(), 2u);
  }
  for (std::size_t at = 0; at < file.size(); ++at) {
    SCOPED_TRACE("changed at " + std::to_string(at));
    std::string changed = file;
    changed[at] = static_cast<char>(changed[at] ^ 0x04);
    const PostHistory read = PostHistory::Decode(changed);
    // Either damage or a newer version will do: a changed byte can also make the file look like
    // one of another format. What counts is that it is not taken as whole or written to.
    EXPECT_NE(read.health, HistoryHealth::kWhole);
    EXPECT_FALSE(read.Writable());
  }
  const PostHistory with_more = PostHistory::Decode(file + first);
  EXPECT_EQ(with_more.health, HistoryHealth::kDamaged) << "an entry past the count";
  EXPECT_EQ(PostHistory::Decode(std::string()).health, HistoryHealth::kDamaged)
      << "the door never writes an empty file";
}

// An append cut short is finished again from the intent before anyone
// reads; a file cut at an entry's end is a shorter whole one.
TEST(PostHistoryTest, InFormatTwoAnyCutInsideAnEntryOrChangedByteIsFound) {
  const std::string file = HistoryFile2Of({Numbered(kCy, 3), Numbered(kBob, 2), Numbered(kAnn, 1)});
  // The offsets at which a cut leaves a whole file: after the 10 bytes of the header, then after
  // each entry from the oldest on. An entry's size is that of one without text plus its text; the
  // check against the file's size below guards this sum.
  std::vector<std::size_t> ends = {10};
  for (const PostHistory whole = PostHistory::Decode(file);
       const HistoryEntry& entry :
       std::vector<HistoryEntry>(whole.entries.rbegin(), whole.entries.rend())) {
    ends.push_back(ends.back() + HistoryEntry2Bytes(Numbered(KeptPostFields{}, 0), 0, 0).size() +
                   entry.post.Text.size());
  }
  ASSERT_EQ(ends.back(), file.size());
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const PostHistory read = PostHistory::Decode(file.substr(0, cut));
    const auto end = std::find(ends.begin(), ends.end(), cut);
    if (end == ends.end()) {
      EXPECT_EQ(read.health, HistoryHealth::kDamaged);
      EXPECT_NE(read.problem, "");
    } else {
      EXPECT_TRUE(read.Writable()) << read.problem;
      // The index in `ends` is the number of entries before the cut: 0 at byte 10, 1 after Ann's.
      // The shorter file is whole because each entry counts only itself and those before it. A cut
      // at 0 leaves no header, so that is damage.
      EXPECT_EQ(read.entries.size(), static_cast<std::size_t>(end - ends.begin()));
    }
  }
  for (std::size_t at = 0; at < file.size(); ++at) {
    SCOPED_TRACE("changed at " + std::to_string(at));
    std::string changed = file;
    changed[at] = static_cast<char>(changed[at] ^ 0x04);
    EXPECT_FALSE(PostHistory::Decode(changed).Writable());
  }
}

TEST(PostHistoryTest, DamageIsNamedByTheEntryItIsIn) {
  std::string second = HistoryEntryBytes(kBob);
  second[20] = static_cast<char>(second[20] ^ 1);
  const PostHistory read = PostHistory::Decode(HistoryFileBytes({HistoryEntryBytes(kCy), second}));
  EXPECT_EQ(read.health, HistoryHealth::kDamaged);
  EXPECT_EQ(read.problem, "entry 2 fails its check");
  // A format 1 file is read from the front, so what came before the damaged entry is kept and
  // nothing after it is.
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].post, Kept(kCy));
}

// An entry whose check holds but whose fields are not those of a whole
// entry was written wrongly: damage, not a newer version.
TEST(PostHistoryTest, WholeEntriesWithWrongFieldsAreDamage) {
  const std::string author = HistoryFieldBytes(1, testing::FixedText("Ann", 30));
  const std::string shown = HistoryFieldBytes(2, testing::Int16Bytes(1));
  const std::string times = HistoryFieldBytes(3, testing::Int16Bytes(0));
  const std::string date = HistoryFieldBytes(4, "03-04-2025 10:11:12");
  const std::string text = HistoryFieldBytes(5, "x\r\n");
  struct Case {
    const char* what;
    std::string fields;
    HistoryHealth health;
  };
  // Fields may come in any order, but each of the five must be there once and have its right size.
  // The check is taken over the fields as given, so it holds in each case and only the fields can
  // be at fault.
  const Case cases[] = {
      {"all five, in another order", text + date + times + shown + author, HistoryHealth::kWhole},
      {"no text", author + shown + times + date, HistoryHealth::kDamaged},
      {"the author twice", author + author + shown + times + date + text, HistoryHealth::kDamaged},
      {"an author of 29 bytes",
       HistoryFieldBytes(1, std::string(29, 'a')) + shown + times + date + text,
       HistoryHealth::kDamaged},
      {"a TimesRead of one byte", author + shown + HistoryFieldBytes(3, "x") + date + text,
       HistoryHealth::kDamaged},
      {"a short date", author + shown + times + HistoryFieldBytes(4, "03-04-2025") + text,
       HistoryHealth::kDamaged},
      {"a field running past the entry", author + shown + times + date + text.substr(0, 6),
       HistoryHealth::kDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PostHistory read =
        PostHistory::Decode(HistoryFileBytes({testing::HistoryEntryOfFields(c.fields)}));
    EXPECT_EQ(read.health, c.health) << read.problem;
    EXPECT_EQ(read.entries.size(), c.health == HistoryHealth::kWhole ? 1u : 0u);
  }
  // Format 2 asks for the number, the count and the place too, and a count
  // the file cannot hold is damage.
  const std::string five = author + shown + times + date + text;
  // Numbers are stored as four bytes, lowest first. The length 4 must be given, or the string
  // would end at the first NUL.
  const std::string number = HistoryFieldBytes(6, std::string("\x01\0\0\0", 4));
  const std::string one = HistoryFieldBytes(7, std::string("\x01\0\0\0", 4));
  const std::string place = HistoryFieldBytes(8, std::string("\x01\0\0\0", 4));
  // At place 1 there is nothing older in the file, so an entry there can count only itself; a
  // count of 2 contradicts its place.
  const Case second[] = {
      {"all eight", five + number + one + place, HistoryHealth::kWhole},
      {"no number", five + one + place, HistoryHealth::kDamaged},
      {"no count", five + number + place, HistoryHealth::kDamaged},
      {"no place", five + number + one, HistoryHealth::kDamaged},
      {"counting two at place 1",
       five + number + HistoryFieldBytes(7, std::string("\x02\0\0\0", 4)) + place,
       HistoryHealth::kDamaged},
  };
  for (const Case& c : second) {
    SCOPED_TRACE(c.what);
    const PostHistory read =
        PostHistory::Decode(HistoryFile2Bytes({testing::HistoryEntry2OfFields(c.fields)}));
    EXPECT_EQ(read.health, c.health) << read.problem;
  }
}

TEST(PostHistoryTest, ANewerVersionsFieldsOrFormatAreToldFromDamageAndLeftAlone) {
  // The check covers the extra field and holds, so the unknown tag is the only thing that sets
  // this entry apart, and reading can go on past it.
  const std::string newer_entry = HistoryEntryBytes(kBob, HistoryFieldBytes(9, "later"));
  const PostHistory with_field =
      PostHistory::Decode(HistoryFileBytes({HistoryEntryBytes(kCy), newer_entry}));
  EXPECT_EQ(with_field.health, HistoryHealth::kNewer);
  EXPECT_EQ(with_field.problem,
            "entry 2 holds a field (tag 9) that this version does not know, written by a newer "
            "version");
  EXPECT_FALSE(with_field.Writable()) << "a rewrite could not keep what it does not know";
  EXPECT_EQ(Posts(with_field), (std::vector<KeptPost>{Kept(kCy), Kept(kBob)}))
      << "the fields it knows are still read";
  EXPECT_EQ(with_field.entries[1].unknown_tags, std::vector<int>{9});

  // An unknown format may be laid out in another way, so no entry is read at all, unlike an
  // unknown field in a known format.
  const PostHistory format_three =
      PostHistory::Decode(HistoryFileBytes({HistoryEntryBytes(kCy)}, 3));
  EXPECT_EQ(format_three.health, HistoryHealth::kNewer);
  EXPECT_EQ(format_three.problem,
            "it is in format 3, written by a newer version; this one reads formats 1 and 2");
  EXPECT_TRUE(format_three.entries.empty());

  const PostHistory newer_two = PostHistory::Decode(HistoryFile2Bytes(
      {HistoryEntry2Bytes(Numbered(kCy, 1), 1, 1, HistoryFieldBytes(9, "later"))}));
  EXPECT_EQ(newer_two.health, HistoryHealth::kNewer) << newer_two.problem;
  EXPECT_FALSE(newer_two.Writable());

  // The message takes the code and the reason from the failure; the operation and the path are not
  // repeated in it.
  const PostHistory unreadable = PostHistory::Unreadable(
      RunTimeFailure{70, "read", "/board/SFQUIPWL.HIS", "Permission denied"});
  EXPECT_EQ(unreadable.health, HistoryHealth::kUnreadable);
  EXPECT_EQ(unreadable.problem, "it cannot be read (run-time error 70): Permission denied");
  EXPECT_FALSE(unreadable.Writable());
}

}  // namespace
}  // namespace quipwall
