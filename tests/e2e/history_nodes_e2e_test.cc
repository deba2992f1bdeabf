#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

// Eight nodes post at once, a few posts each, while the sysop lists the
// history again and again. Every post replaces the one before it, so the
// history must end up holding exactly the replaced posts, the newest 20,
// each whole and each once, never the live one; and no listing made
// meanwhile may find the file cut or damaged.
namespace quipwall::e2e {
namespace {

using std::chrono::milliseconds;

constexpr int kNodes = 8;
constexpr int kPostsPerNode = 8;
constexpr std::size_t kKept = 20;
constexpr std::string_view kFounder = "Founder Of Board";
/// The seed of the test command's run, so its verdict is the same each
/// time; each node draws its pauses from it.
constexpr std::uint32_t kSeed = 20250301;

SetupFields HistorySetup() {
  SetupFields setup;
  setup.read_limit = 100;
  setup.secret_allowed = 0;  // no caller is asked; every post shows its name
  setup.local_display_on = 0;
  return setup;
}

std::string Caller(int node, int post) {
  return "Node " + std::to_string(node) + " Post " + std::to_string(post);
}

/// The node and post number of a caller's name; nullopt for the founder.
std::optional<std::pair<int, int>> NodeAndPost(const std::string& author) {
  int node = 0;
  int post = 0;
  if (std::sscanf(author.c_str(), "Node %d Post %d", &node, &post) != 2) return std::nullopt;
  return std::make_pair(node, post);
}

class Board {
 public:
  Board() { WriteFoundedBoard(board_, HistorySetup(), kFounder); }

  const BoardFolder& folder() const { return board_; }

  /// One visit that posts the line naming `caller`; false, with the
  /// problem noted, when it did not get through.
  bool Post(int node, const std::string& caller) {
    const std::string drop = WriteNodeDropFile(board_, node, caller, "10");
    DoorProcess visit(board_.VisitOptions(drop));
    const std::vector<std::pair<std::string, std::string>> script = {
        {"", std::string(kMenuPrompt)},    {"E", std::string(kBegin)},
        {PostLine(caller) + "\r", " 2  "}, {"\r", std::string(kSaveNow)},
        {"Y", std::string(kMenuPrompt)},   {"Q", ""},
    };
    for (const auto& [keys, wait] : script) {
      if (!keys.empty() && !visit.WriteLine(keys))
        return Problem(caller + ": could not type", visit);
      if (!wait.empty() && !visit.WaitForLine(wait)) {
        return Problem(caller + ": never saw " + std::string(wait), visit);
      }
    }
    const ExitStatus status = visit.WaitForExit();
    if (!status.exited || status.code != 0) return Problem(caller + ": did not end cleanly", visit);
    return true;
  }

  /// The sysop's listing while the nodes post: whole every time.
  void List() {
    DoorOptions options;
    options.working_dir = board_.DoorDir();
    options.args = {"/HISTORY"};
    DoorProcess tool(options);
    tool.CloseConsoleInput();
    const ExitStatus status = tool.WaitForExit();
    std::size_t lines = 0;
    std::istringstream out(tool.ConsoleOutput());
    for (std::string line; std::getline(out, line);) ++lines;
    if (!status.exited || status.code != 0 || !tool.ErrorOutput().empty() || lines > kKept) {
      Problem("a listing found the history unwhole", tool);
    }
    listings_.fetch_add(1);
  }

  std::vector<std::string> problems() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return problems_;
  }
  int listings() const { return listings_.load(); }

 private:
  bool Problem(const std::string& what, const DoorProcess& door) {
    std::lock_guard<std::mutex> hold(mutex_);
    problems_.push_back(what + "\n--- line:\n" + door.LineOutput() + "\n--- out:\n" +
                        door.ConsoleOutput() + "\n--- errors:\n" + door.ErrorOutput());
    return false;
  }

  BoardFolder board_;
  mutable std::mutex mutex_;
  std::vector<std::string> problems_;
  std::atomic<int> listings_{0};
};

TEST(HistoryNodesEndToEnd, EightNodesPostingAtOnceLeaveExactlyTheReplacedPostsNewestFirst) {
  Board board;
  std::atomic<bool> posting{true};
  std::thread sysop([&] {
    while (posting) board.List();
  });
  std::vector<std::thread> nodes;
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([&board, node] {
      std::mt19937 random(kSeed + static_cast<std::uint32_t>(node));
      std::uniform_int_distribution<int> pause_ms(0, 15);
      for (int post = 1; post <= kPostsPerNode; ++post) {
        std::this_thread::sleep_for(milliseconds(pause_ms(random)));
        if (!board.Post(node, Caller(node, post))) return;
      }
    });
  }
  for (std::thread& node : nodes) node.join();
  posting = false;
  sysop.join();
  for (const std::string& problem : board.problems()) ADD_FAILURE() << problem;
  ASSERT_FALSE(HasFailure());
  EXPECT_GT(board.listings(), 0);

  const std::optional<PostFields> live = DecodePostRecord(board.folder().DoorFile("SFQUIPWL.DAT"));
  ASSERT_TRUE(live.has_value());
  const std::string live_author = TrimmedRight(live->author_name);
  EXPECT_EQ(board.folder().DoorFile("SFQUIPWL.TXT"), CrLfText({"~7" + PostLine(live_author)}));

  const std::optional<std::vector<KeptPostFields>> kept =
      DecodeHistoryFile(board.folder().DoorFile("SFQUIPWL.HIS"));
  ASSERT_TRUE(kept.has_value()) << "the history is not whole";
  // The founder's post and every post but the live one were replaced.
  ASSERT_EQ(kept->size(), kKept);
  std::set<std::string> authors = {live_author};
  std::map<int, int> last_post;             // node -> the post seen last, going back in time
  std::map<int, std::set<int>> kept_posts;  // node -> its posts kept or live
  for (const KeptPostFields& entry : *kept) {
    const std::string author = TrimmedRight(entry.author_name);
    SCOPED_TRACE(author);
    EXPECT_TRUE(authors.insert(author).second) << "kept twice, or kept while live";
    EXPECT_EQ(entry.text, CrLfText({"~7" + PostLine(author)})) << "not its author's text";
    EXPECT_EQ(entry.author_shown, 1);
    EXPECT_EQ(entry.times_read, 0);
    EXPECT_TRUE(IsDateAndTime(entry.replaced_at)) << entry.replaced_at;
    const std::optional<std::pair<int, int>> made = NodeAndPost(author);
    ASSERT_TRUE(made.has_value()) << "the founder's is among the oldest, not the newest 20";
    if (last_post.count(made->first) != 0) {
      EXPECT_LT(made->second, last_post[made->first]) << "a node's posts out of their order";
    }
    last_post[made->first] = made->second;
    kept_posts[made->first].insert(made->second);
  }
  if (const std::optional<std::pair<int, int>> made = NodeAndPost(live_author)) {
    kept_posts[made->first].insert(made->second);
  }
  // A node's posts are replaced in the order it made them: once one of its
  // posts is kept, each of its later ones is kept or live.
  for (const auto& [node, posts] : kept_posts) {
    for (int post = *posts.begin(); post <= kPostsPerNode; ++post) {
      EXPECT_EQ(posts.count(post), 1u) << Caller(node, post) << " was lost";
    }
  }
}

}  // namespace
}  // namespace quipwall::e2e
