#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"
#include "e2e/record_lock.h"

// Several nodes of one board run the door at once on the same files: logon
// displays counting their showings while other nodes post, erase, renew and
// turn posting off and on. After every round every record must be whole,
// the count must hold exactly the showings of the post that is live, and
// no post may ever have appeared under a name other than its writer's.
namespace quipwall::e2e {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kNoMessageAuthor = " The Quipwall System....";

constexpr int kNodes = 8;
constexpr int kRounds = 24;
constexpr std::int16_t kReadLimit = 6;
constexpr std::string_view kFounder = "Founder Of Board";
const std::string kBlankAuthor(30, ' ');

SetupFields StressSetup() {
  SetupFields setup;
  setup.sysop_security = 100;
  setup.read_limit = kReadLimit;
  // Every live post then shows its stored name at logon, a renewed erased
  // one its blanks, so each showing can be told apart.
  setup.secret_allowed = 0;
  setup.default_message_on = 0;
  setup.local_display_on = 0;
  return setup;
}

/// What one logon display showed.
struct Showing {
  /// The 30-character name after "Message left by: ", or the notice's text.
  std::string author;
  /// The post's lines as shown.
  std::string text;
  /// How many renews had been made when it ran.
  int renew_epoch = 0;
};

/// One toggle of posting, with the time its write may have happened in.
struct ToggleMade {
  std::int16_t announced = 0;
  SteadyClock::time_point earliest_write{};
  SteadyClock::time_point latest_write{};
};

/// Keeps renews and logon displays apart, so that each showing's count is
/// known to come wholly before or after each renew. A renew that waits
/// holds back new showings, so a steady stream of them cannot starve it.
class RenewGate {
 public:
  void EnterShowing() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return !renew_waiting_ && !renewing_; });
    ++showings_;
  }
  void LeaveShowing() {
    std::lock_guard<std::mutex> hold(mutex_);
    --showings_;
    changed_.notify_all();
  }
  void EnterRenew() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return !renew_waiting_ && !renewing_; });
    renew_waiting_ = true;
    changed_.wait(hold, [this] { return showings_ == 0; });
    renew_waiting_ = false;
    renewing_ = true;
  }
  void LeaveRenew() {
    std::lock_guard<std::mutex> hold(mutex_);
    renewing_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int showings_ = 0;
  bool renew_waiting_ = false;
  bool renewing_ = false;
};

/// Holds one side of the gate for a scope.
template <void (RenewGate::*kEnter)(), void (RenewGate::*kLeave)()>
class GateHold {
 public:
  explicit GateHold(RenewGate& gate) : gate_(gate) { (gate_.*kEnter)(); }
  ~GateHold() { (gate_.*kLeave)(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  RenewGate& gate_;
};
using ShowingHold = GateHold<&RenewGate::EnterShowing, &RenewGate::LeaveShowing>;
using RenewHold = GateHold<&RenewGate::EnterRenew, &RenewGate::LeaveRenew>;

/// The board all nodes share, and what the nodes did on it.
class SharedBoard {
 public:
  SharedBoard() { WriteFoundedBoard(board_, StressSetup(), kFounder); }

  const BoardFolder& folder() const { return board_; }

  /// Runs one node's share of a round: a visit that posts, erases, renews
  /// or toggles, or one to three logon displays in a row. Problems are
  /// collected, not asserted, since this runs on the node's own thread.
  void RunRound(int node, int round, std::mt19937& random) {
    std::uniform_int_distribution<int> pause_ms(0, 15);
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> logons(1, 3);
    std::this_thread::sleep_for(milliseconds(pause_ms(random)));
    const int roll = pick(random);
    const std::string caller = "Node " + std::to_string(node) + " Visit " + std::to_string(round);
    if (roll < 50) {
      for (int run = logons(random); run > 0; --run) {
        Logon();
        std::this_thread::sleep_for(milliseconds(pause_ms(random)));
      }
    } else if (roll < 75) {
      Post(node, caller);
    } else if (roll < 83) {
      Erase(node, caller);
    } else if (roll < 91) {
      Renew(node, caller);
    } else {
      Toggle(node, caller);
    }
  }

  std::vector<std::string> problems() const {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return problems_;
  }
  std::vector<Showing> showings() const {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return showings_;
  }
  std::map<std::string, std::string> posts() const {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return posts_;
  }
  std::vector<ToggleMade> toggles() const {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return toggles_;
  }
  int renews() const { return renews_.load(); }
  std::map<std::string, int> actions() const {
    std::lock_guard<std::mutex> hold(log_mutex_);
    return actions_;
  }

 private:
  void Problem(const std::string& what, const DoorProcess& door) {
    std::lock_guard<std::mutex> hold(log_mutex_);
    problems_.push_back(what + "\n--- line so far:\n" + door.LineOutput() + "\n--- errors:\n" +
                        door.ErrorOutput());
  }

  void Count(const std::string& action) {
    std::lock_guard<std::mutex> hold(log_mutex_);
    ++actions_[action];
  }

  bool Expect(DoorProcess& door, std::string_view text, const std::string& where) {
    if (door.WaitForLine(text)) return true;
    Problem(where + ": never saw \"" + std::string(text) + "\"", door);
    return false;
  }

  bool Send(DoorProcess& door, std::string_view keys, const std::string& where) {
    if (door.WriteLine(keys)) return true;
    Problem(where + ": could not type \"" + std::string(keys) + "\"", door);
    return false;
  }

  void ExpectCleanEnd(DoorProcess& door, const std::string& where) {
    const ExitStatus status = door.WaitForExit();
    if (!status.exited || status.code != 0 || status.signal != 0) {
      Problem(where + ": did not end cleanly", door);
    }
  }

  /// Starts a visit of the sysop under `caller` on `node`, up to the menu.
  std::unique_ptr<DoorProcess> StartVisit(int node, const std::string& caller) {
    const std::string drop = WriteNodeDropFile(board_, node, caller, "100");
    auto door = std::make_unique<DoorProcess>(board_.VisitOptions(drop));
    if (!Expect(*door, kMenuPrompt, caller + " start")) return nullptr;
    return door;
  }

  void Leave(DoorProcess& door, const std::string& caller) {
    if (Send(door, "Q", caller + " leave")) ExpectCleanEnd(door, caller + " leave");
  }

  /// A logon display, counted in the renew epoch it ran in: renews never
  /// run while a showing does, so each showing is wholly before or after
  /// each renew.
  void Logon() {
    const ShowingHold apart_from_renews(renew_gate_);
    Showing showing;
    showing.renew_epoch = renews_.load();
    DoorProcess door(board_.LogonOptions());
    if (!Expect(door, kPause, "logon")) return;
    if (!Send(door, " ", "logon")) return;
    ExpectCleanEnd(door, "logon");
    const std::optional<LogonShowing> parsed = ParseLogonShowing(door.LineOutput());
    if (!parsed) {
      Problem("logon: output not understood", door);
      return;
    }
    showing.author = parsed->author;
    showing.text = parsed->text;
    std::lock_guard<std::mutex> hold(log_mutex_);
    showings_.push_back(showing);
    ++actions_["logon"];
  }

  void Post(int node, const std::string& caller) {
    std::unique_ptr<DoorProcess> door = StartVisit(node, caller);
    if (!door) return;
    const std::string where = caller + " post";
    if (!Send(*door, "E", where) || !Expect(*door, kBegin, where) ||
        !Send(*door, PostLine(caller) + "\r", where) || !Expect(*door, " 2  ", where) ||
        !Send(*door, "\r", where) || !Expect(*door, kSaveNow, where) || !Send(*door, "Y", where)) {
      return;
    }
    const int answer = door->WaitForLineAny({kSecretly, kPostingOff});
    if (answer < 0) {
      Problem(where + ": neither the secret question nor the refusal came", *door);
      return;
    }
    if (!Send(*door, answer == 0 ? "N" : " ", where) || !Expect(*door, kMenuPrompt, where)) return;
    if (answer == 0) {
      std::lock_guard<std::mutex> hold(log_mutex_);
      posts_[FixedText(caller, 30)] = CrLfText({"~7" + PostLine(caller)});
    }
    Count(answer == 0 ? "post" : "post refused");
    Leave(*door, caller);
  }

  void Erase(int node, const std::string& caller) {
    std::unique_ptr<DoorProcess> door = StartVisit(node, caller);
    if (!door) return;
    const std::string where = caller + " erase";
    if (!Send(*door, "1", where) ||
        !Expect(*door, "Erasing post..." + std::string(kPause), where) ||
        !Send(*door, " ", where) || !Expect(*door, kMenuPrompt, where)) {
      return;
    }
    Count("erase");
    Leave(*door, caller);
  }

  void Renew(int node, const std::string& caller) {
    std::unique_ptr<DoorProcess> door = StartVisit(node, caller);
    if (!door) return;
    const std::string where = caller + " renew";
    if (!Send(*door, "2", where) ||
        !Expect(*door, "Raising post from the dead..." + std::string(kPause), where)) {
      return;
    }
    {
      // The record is written after this key and before the menu returns.
      const RenewHold no_showing_meanwhile(renew_gate_);
      if (!Send(*door, " ", where) || !Expect(*door, kMenuPrompt, where)) return;
      renews_.fetch_add(1);
    }
    Count("renew");
    Leave(*door, caller);
  }

  void Toggle(int node, const std::string& caller) {
    std::unique_ptr<DoorProcess> door = StartVisit(node, caller);
    if (!door) return;
    const std::string where = caller + " toggle";
    if (!Send(*door, "3", where)) return;
    const int said = door->WaitForLineAny({"Posting turned off...", "Posting turned on..."});
    if (said < 0) {
      Problem(where + ": no announcement", *door);
      return;
    }
    if (!Expect(*door, kPause, where)) return;
    ToggleMade toggle;
    toggle.announced = said == 0 ? 1 : 0;
    toggle.earliest_write = SteadyClock::now();
    if (!Send(*door, " ", where) || !Expect(*door, kMenuPrompt, where)) return;
    toggle.latest_write = SteadyClock::now();
    {
      std::lock_guard<std::mutex> hold(log_mutex_);
      toggles_.push_back(toggle);
    }
    Count("toggle");
    Leave(*door, caller);
  }

  BoardFolder board_;
  RenewGate renew_gate_;
  std::atomic<int> renews_{0};
  mutable std::mutex log_mutex_;
  std::vector<std::string> problems_;
  std::vector<Showing> showings_;
  std::map<std::string, std::string> posts_;  // author field -> its text file
  std::vector<ToggleMade> toggles_;
  std::map<std::string, int> actions_;
};

/// The seed of the test command's run, so its verdict is the same each
/// time; scripts/long_runs.sh stress draws fresh ones.
constexpr std::uint32_t kFixedStressSeed = 20240611;

/// QUIPWALL_STRESS_SEED when given (to replay a run), else the fixed seed.
std::uint32_t StressSeed() {
  if (const char* given = std::getenv("QUIPWALL_STRESS_SEED")) {
    return static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10));
  }
  return kFixedStressSeed;
}

/// The values the last toggle to write can have left: those of every
/// toggle whose write may have come after all the others'.
std::set<std::int16_t> PossibleLastToggles(const std::vector<ToggleMade>& toggles) {
  std::set<std::int16_t> values;
  for (const ToggleMade& candidate : toggles) {
    bool surely_overtaken = false;
    for (const ToggleMade& other : toggles) {
      surely_overtaken = surely_overtaken || candidate.latest_write < other.earliest_write;
    }
    if (!surely_overtaken) values.insert(candidate.announced);
  }
  return values;
}

/// The node and round of the visit that wrote `author` ("Node 3 Visit 7"),
/// nullopt for the founder.
std::optional<std::pair<int, int>> NodeAndRound(const std::string& author) {
  int node = 0;
  int round = 0;
  if (std::sscanf(author.c_str(), "Node %d Visit %d", &node, &round) != 2) return std::nullopt;
  return std::make_pair(node, round);
}

/// The history after `made` posts: one whole entry for each post replaced
/// (each post replaced once, erased ones too), the newest 20, never the
/// text that is live. A node posts one visit after another, so its posts
/// are replaced in the order it made them: in the history (newest first)
/// each node's rounds go down, and a post of a node newer than one kept is
/// kept too, or live.
void CheckHistory(const SharedBoard& board, std::map<std::string, std::string>& posts,
                  const std::string& live_text, std::size_t made) {
  constexpr std::size_t kKept = 20;
  const std::optional<std::vector<KeptPostFields>> kept =
      DecodeHistoryFile(board.folder().DoorFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value()) << "the history is not whole";
  EXPECT_EQ(kept->size(), std::min(made, kKept));
  std::map<std::string, std::string> author_of;  // text -> author field
  for (const auto& [author, post_text] : posts) author_of[post_text] = author;
  std::set<std::string> texts;
  std::map<int, int> last_round;  // node -> the round of its newest post seen so far
  std::map<int, std::set<int>> kept_rounds;
  for (const KeptPostFields& entry : *kept) {
    EXPECT_TRUE(texts.insert(entry.text).second) << "kept twice: " << entry.text;
    EXPECT_NE(entry.text, live_text) << "the live post is kept too";
    ASSERT_EQ(author_of.count(entry.text), 1u) << "not one post's text: " << entry.text;
    const std::string& writer = author_of[entry.text];
    if (entry.author_name == kBlankAuthor) {
      // Erased, and replaced before or after a renew.
      EXPECT_EQ(entry.author_shown, 0);
    } else {
      EXPECT_EQ(entry.author_name, writer) << "kept under another author";
      EXPECT_EQ(entry.author_shown, 1);
      EXPECT_GE(entry.times_read, 0);
    }
    if (const std::optional<std::pair<int, int>> visit = NodeAndRound(TrimmedRight(writer))) {
      const auto [node, round] = *visit;
      if (last_round.count(node) != 0) {
        EXPECT_LT(round, last_round[node]) << "node " << node << " kept out of order";
      }
      last_round[node] = round;
      kept_rounds[node].insert(round);
    }
  }
  const std::string live_writer = author_of.count(live_text) != 0u ? author_of[live_text] : "";
  for (const auto& [author, post_text] : posts) {
    const std::optional<std::pair<int, int>> visit = NodeAndRound(TrimmedRight(author));
    if (!visit || author == live_writer || kept_rounds.count(visit->first) == 0) continue;
    if (visit->second > *kept_rounds[visit->first].begin()) {
      EXPECT_EQ(kept_rounds[visit->first].count(visit->second), 1u)
          << "[" << author << "] is newer than a kept post of its node, yet lost";
    }
  }
}

/// Checks the board between two rounds, when no door runs: whole records,
/// a text that is one post's own, the count of the live post, and every
/// showing so far true to its author.
void CheckBoard(const SharedBoard& board) {
  std::map<std::string, std::string> posts = board.posts();
  posts[FixedText(kFounder, 30)] = CrLfText({"~7" + PostLine(kFounder)});
  std::set<std::string> post_texts;
  for (const auto& [author, text] : posts) post_texts.insert(text);

  // Every showing of a post named its writer, or was a renewed erased post
  // without a name.
  const std::vector<Showing> showings = board.showings();
  for (const Showing& showing : showings) {
    if (showing.author == kNoMessageAuthor || showing.author == kBlankAuthor) continue;
    EXPECT_EQ(posts.count(showing.author), 1u) << "unknown author [" << showing.author << "]";
    EXPECT_EQ(showing.text, PostLine(TrimmedRight(showing.author)) + "\r\n")
        << "shown under [" << showing.author << "]";
  }

  const std::string setup_bytes = board.folder().DoorFile("SFQUIPWL.CFG");
  ASSERT_EQ(setup_bytes.size(), 304u);
  const std::int16_t posting_off = Int16At(setup_bytes, 6);
  SetupFields expected_setup = StressSetup();
  expected_setup.posting_off = posting_off;
  EXPECT_EQ(setup_bytes, SetupRecordBytes(expected_setup)) << "only PostingOff may change";
  const std::vector<ToggleMade> toggles = board.toggles();
  if (toggles.empty()) {
    EXPECT_EQ(posting_off, 0);
  } else {
    EXPECT_EQ(PossibleLastToggles(toggles).count(posting_off), 1u) << "PostingOff " << posting_off;
  }

  const std::string text = board.folder().DoorFile("SFQUIPWL.TXT");
  EXPECT_EQ(post_texts.count(text), 1u) << "not one post's text whole: [" << text << "]";

  std::set<std::string> door_files;
  for (const auto& entry : std::filesystem::directory_iterator(board.folder().DoorDir())) {
    door_files.insert(entry.path().filename().string());
  }
  std::set<std::string> expected_files = {"SFQUIPWL.CFG", "SFQUIPWL.DAT", "SFQUIPWL.LOG",
                                          "SFQUIPWL.TXT"};
  // The founder's post is the only one never posted here.
  const std::size_t made = posts.size() - 1;
  if (made > 0) expected_files.insert("SFQUIPWL.HIS");
  EXPECT_EQ(door_files, expected_files);
  if (made > 0) CheckHistory(board, posts, text, made);

  const std::optional<PostFields> post = DecodePostRecord(board.folder().DoorFile("SFQUIPWL.DAT"));
  ASSERT_TRUE(post.has_value()) << "post record not whole";
  if (post->times_read < 0) {
    EXPECT_EQ(*post, (PostFields{0, -1, kBlankAuthor})) << "an erase leaves exactly this";
    return;
  }
  if (post->author_name == kBlankAuthor) {
    EXPECT_EQ(post->author_shown, 0);
  } else {
    EXPECT_EQ(post->author_shown, 1);
    ASSERT_EQ(posts.count(post->author_name), 1u) << "[" << post->author_name << "]";
    EXPECT_EQ(text, posts[post->author_name]) << "the text is not its author's";
  }
  int counted = 0;
  for (const Showing& showing : showings) {
    if (showing.author == post->author_name && showing.renew_epoch == board.renews()) ++counted;
  }
  EXPECT_EQ(post->times_read, counted)
      << "[" << post->author_name << "] after " << board.renews() << " renews";
}

// Eight nodes on one board. A logon display that chose what to show from
// the record it loaded at start, and opened the post's text later apart from
// the record's lock, showed a post made on another node in that gap under
// the earlier author; the author check here catches that in most runs, and
// the FIFO test below every time.
TEST(NodesStressEndToEnd, EightNodesAtOnceKeepRecordsWholeCountsExactAndAuthorsTrue) {
  const std::uint32_t seed = StressSeed();
  std::cout << "stress seed " << seed << " (QUIPWALL_STRESS_SEED repeats it)" << std::endl;
  RecordProperty("seed", static_cast<int>(seed & 0x7fffffff));
  SCOPED_TRACE("seed " + std::to_string(seed));

  SharedBoard board;
  std::vector<std::mt19937> randoms;
  for (int node = 1; node <= kNodes; ++node) {
    randoms.emplace_back(seed + static_cast<std::uint32_t>(node) * 7919u);
  }
  for (int round = 1; round <= kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("after round " + std::to_string(round));
    std::vector<std::thread> nodes;
    for (int node = 1; node <= kNodes; ++node) {
      nodes.emplace_back([&board, &randoms, node, round] {
        board.RunRound(node, round, randoms[static_cast<std::size_t>(node - 1)]);
      });
    }
    for (std::thread& node : nodes) node.join();
    for (const std::string& problem : board.problems()) ADD_FAILURE() << problem;
    if (HasFailure()) break;
    CheckBoard(board);
  }
  for (const auto& [action, count] : board.actions()) {
    std::cout << action << ": " << count << std::endl;
  }
}

/// One visit on another node posts a line naming `caller` under `caller`.
void PostFromAnotherNode(const BoardFolder& board, const std::string& caller) {
  PostFromNode(board, 2, caller, "100", false);
}

// The logon display reads the record when it starts and the post's text
// only after the drop file and its header; a post made on another node in
// between must not end up shown under the earlier post's author. Here the
// record's lock, held by the test, stops the display right in that gap
// once its header is out; the display is then paused while the lock goes
// and the other node posts, and goes on once the post is done.
TEST(NodesEndToEnd, PostMadeWhileALogonDisplayReadsItsDropFileIsNeverShownUnderTheOldAuthor) {
  BoardFolder board;
  board.WriteDoorFile("SFQUIPWL.CFG", SetupRecordBytes(StressSetup()));
  board.WriteDoorFile("SFQUIPWL.DAT", PostRecordBytes(1, 0, "Ann Early"));
  board.WriteDoorFile("SFQUIPWL.TXT", CrLfText({PostLine("Ann Early")}));
  DropFileFields logon_fields;
  logon_fields.ansi = "FALSE";
  WriteFileBytes(board.Path("SF/SFDOORS.DAT"), DropFileBytes(logon_fields));

  HeldRecordLock lock(board.Path("DOOR/SFQUIPWL.DAT"));
  ASSERT_TRUE(lock.held());
  DoorOptions options = board.LogonOptions();
  // The display's wait for the lock must outlast the other node's visit.
  options.env.emplace_back("QUIPWALL_LOCK_WAIT_SECONDS", "600");
  DoorProcess logon(options);
  ASSERT_TRUE(logon.WaitForLine("Message left by: ")) << logon.LineOutput();
  logon.Signal(SIGSTOP);
  // Stopped before the lock goes: a display still waiting would be handed
  // the lock the moment it is free.
  ASSERT_TRUE(logon.WaitUntilStopped());
  lock.Release();
  PostFromAnotherNode(board, "Bob Later");
  logon.Signal(SIGCONT);
  ASSERT_FALSE(HasFatalFailure());

  ASSERT_TRUE(logon.WaitForLine(kPause)) << logon.LineOutput();
  ASSERT_TRUE(logon.WriteLine(" "));
  ASSERT_TRUE(logon.WaitForExit().exited);

  const std::optional<LogonShowing> showing = ParseLogonShowing(logon.LineOutput());
  ASSERT_TRUE(showing.has_value()) << logon.LineOutput();
  EXPECT_EQ(showing->text, PostLine(TrimmedRight(showing->author)) + "\r\n")
      << "shown under [" << showing->author << "]";
  // The display re-read the record after the other node's post.
  EXPECT_EQ(showing->author, FixedText("Bob Later", 30));
  // Whichever post was shown is the one counted; Bob's post stays his.
  const std::optional<PostFields> post = DecodePostRecord(board.DoorFile("SFQUIPWL.DAT"));
  ASSERT_TRUE(post.has_value());
  EXPECT_EQ(post->author_name, FixedText("Bob Later", 30));
  EXPECT_EQ(post->times_read, showing->author == FixedText("Bob Later", 30) ? 1 : 0);
}

}  // namespace
}  // namespace quipwall::e2e
