#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/door_texts.h"
#include "e2e/e2e_support.h"

// Nodes posting at once are killed with SIGKILL: at the moment the door's
// folder changes (an inotify watch counts the steps of a post and kills a
// posting node at a chosen one), and at random moments after the caller's
// last key. After each round the next run of a node puts the post in order,
// and then the record and the text on disk must be one post: the text a
// caller wrote names that caller, so a record paired with another post's
// text shows. No temporary or intent file may be left. Logon displays that
// run between the kills must each show an author with that author's text.
// The history must hold each post that was replaced exactly once, whole,
// newest first: every post live after one round is, after the next, still
// live or the newest entry but for the round's own posts, and no entry is
// lost or doubled on the way.
//
// QUIPWALL_KILLS and QUIPWALL_KILL_NODES choose the campaign's size;
// scripts/long_runs.sh kills runs the long form.
namespace quipwall::e2e {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kFounder = "Founder Of Board";

constexpr int kDefaultKills = 30;
constexpr int kDefaultNodes = 3;
// Random kills fall within this long after the caller's last key: about
// as long as the post itself takes, so they spread over all of its steps
// and sometimes land once it is done.
constexpr int kRandomKillWindowMicros = 30000;
// An aimed kill falls on one of this many changes of the door's folder
// after the kill before: a post makes about ten.
constexpr int kMaxStepsBetweenAimedKills = 12;
// A posting node whose menu never comes back, without having been killed,
// is a fault; this only bounds how long the test waits for it.
constexpr milliseconds kPostLimit{20000};
constexpr milliseconds kPollSlice{20};

int EnvInt(const char* name, int fallback) {
  const char* given = std::getenv(name);
  if (given == nullptr || *given == '\0') return fallback;
  return std::max(1, std::atoi(given));
}

SetupFields CampaignSetup() {
  SetupFields setup;
  setup.read_limit = 30000;  // every post stays live
  setup.secret_allowed = 0;  // callers are not asked; every post shows its name
  setup.default_message_on = 0;
  setup.local_display_on = 0;
  return setup;
}

/// The door's own files a board may hold once put in order, its log among
/// them; the history once a post has been replaced.
const std::set<std::string> kDoorFiles = {"SFQUIPWL.CFG", "SFQUIPWL.DAT", "SFQUIPWL.LOG",
                                          "SFQUIPWL.TXT"};
constexpr std::size_t kHistoryKept = 20;

std::set<std::string> FolderNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

/// Posting nodes that may be killed, by process id, with whether each was.
class Targets {
 public:
  void Add(pid_t pid) {
    std::lock_guard<std::mutex> hold(mutex_);
    live_.insert(pid);
  }
  /// Stops `pid` being a target; true when it was killed before that.
  bool Remove(pid_t pid) {
    std::lock_guard<std::mutex> hold(mutex_);
    live_.erase(pid);
    return killed_.erase(pid) != 0;
  }
  /// Kills `pid` if it is still a target (the process is not reaped while
  /// it is one, so the id is still its own).
  bool Kill(pid_t pid) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (live_.erase(pid) == 0) return false;
    ::kill(pid, SIGKILL);
    killed_.insert(pid);
    return true;
  }
  bool Killed(pid_t pid) {
    std::lock_guard<std::mutex> hold(mutex_);
    return killed_.count(pid) != 0;
  }
  /// Kills one of the targets picked by `random`; false when there is none.
  bool KillAny(std::mt19937& random) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (live_.empty()) return false;
    auto chosen = live_.begin();
    std::advance(chosen, std::uniform_int_distribution<std::size_t>(0, live_.size() - 1)(random));
    ::kill(*chosen, SIGKILL);
    killed_.insert(*chosen);
    live_.erase(chosen);
    return true;
  }

 private:
  std::mutex mutex_;
  std::set<pid_t> live_;
  std::set<pid_t> killed_;
};

/// Kills a posting node at the n-th change of the door's folder (file
/// created, written, renamed or removed) while one is posting.
class AimedKiller {
 public:
  AimedKiller(const std::filesystem::path& folder, Targets& targets, std::uint32_t seed)
      : targets_(targets), random_(seed) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("inotify_init1 failed");
    if (inotify_add_watch(fd_, folder.c_str(),
                          IN_CREATE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE) < 0) {
      throw std::runtime_error("inotify_add_watch failed");
    }
    NextCountdown();
    thread_ = std::thread([this] { Run(); });
  }
  ~AimedKiller() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  AimedKiller(const AimedKiller&) = delete;
  AimedKiller& operator=(const AimedKiller&) = delete;

  void Arm(bool armed) { armed_ = armed; }
  int kills() const { return kills_.load(); }

 private:
  void NextCountdown() {
    countdown_ = std::uniform_int_distribution<int>(1, kMaxStepsBetweenAimedKills)(random_);
  }

  void Run() {
    alignas(inotify_event) char buffer[4096];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (!armed_ || --countdown_ > 0) continue;
        if (targets_.KillAny(random_)) kills_.fetch_add(1);
        NextCountdown();
      }
    }
  }

  Targets& targets_;
  std::mt19937 random_;
  int fd_ = -1;
  int countdown_ = 1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> armed_{false};
  std::atomic<int> kills_{0};
  std::thread thread_;
};

class Campaign {
 public:
  Campaign() {
    WriteFoundedBoard(board_, CampaignSetup(), kFounder);
    std::lock_guard<std::mutex> hold(mutex_);
    authors_.insert(std::string(kFounder));
  }

  const BoardFolder& board() const { return board_; }
  Targets& targets() { return targets_; }

  /// One caller's visit that posts; `random_kill` kills it itself at a
  /// random moment after the last key. True when it was killed.
  bool Post(const std::string& caller, int node, std::mt19937& random, bool random_kill) {
    const std::string drop = WriteNodeDropFile(board_, node, caller, "10");
    DoorProcess door(board_.VisitOptions(drop));
    if (!Step(door, kMenuPrompt, "", caller) || !Step(door, "", "E", caller) ||
        !Step(door, kBegin, PostLine(caller) + "\r", caller) || !Step(door, " 2  ", "\r", caller) ||
        !Step(door, kSaveNow, "", caller)) {
      return false;
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      authors_.insert(caller);
    }
    targets_.Add(door.pid());
    if (!door.WriteLine("Y")) Problem(caller + ": could not type Y", door);
    if (random_kill) {
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<int>(0, kRandomKillWindowMicros)(random)));
      if (targets_.Kill(door.pid())) random_kills.fetch_add(1);
    }
    const auto deadline = std::chrono::steady_clock::now() + kPostLimit;
    bool back_at_menu = false;
    while (!targets_.Killed(door.pid()) && std::chrono::steady_clock::now() < deadline) {
      if (door.WaitForLine(kMenuPrompt, kPollSlice)) {
        back_at_menu = true;
        break;
      }
    }
    const bool killed = targets_.Remove(door.pid());
    if (killed) {
      door.WaitForExit();
      return true;
    }
    if (!back_at_menu) {
      Problem(caller + ": the menu never came back after the post", door);
      return false;
    }
    completed_posts.fetch_add(1);
    if (!door.WriteLine("Q")) Problem(caller + ": could not leave", door);
    const ExitStatus status = door.WaitForExit();
    if (!status.exited || status.code != 0) Problem(caller + ": did not end cleanly", door);
    return false;
  }

  /// A logon display: it puts the post in order, shows it and counts it.
  /// What it shows must be one post.
  void Logon() {
    DoorProcess door(board_.LogonOptions());
    if (!door.WaitForLine(kPause)) {
      Problem("logon: no pause", door);
      return;
    }
    door.WriteLine(" ");
    const ExitStatus status = door.WaitForExit();
    if (!status.exited || status.code != 0) Problem("logon: did not end cleanly", door);
    const std::optional<LogonShowing> showing = ParseLogonShowing(door.LineOutput());
    if (!showing) {
      Problem("logon: output not understood", door);
      return;
    }
    logons.fetch_add(1);
    const std::string author = TrimmedRight(showing->author);
    if (showing->text != PostLine(author) + "\r\n") {
      Problem("logon showed \"" + author + "\" over: " + showing->text, door);
    }
  }

  /// After a round, with no node running: the board as the killed runs
  /// left it, then as the next run leaves it.
  void CheckAfterRecovery(int round) {
    const std::set<std::string> before = FolderNames(board_.DoorDir());
    if (before.count("SFQUIPWL.NEW") != 0) ++intents_left;
    for (const std::string& name : before) {
      if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ++temporaries_left;
    }
    const std::optional<PostFields> raw = DecodePostRecord(board_.DoorFile("SFQUIPWL.DAT"));
    if (raw && board_.DoorFile("SFQUIPWL.TXT") !=
                   CrLfText({"~7" + PostLine(TrimmedRight(raw->author_name))})) {
      ++pairs_apart_before_recovery;
    }

    Logon();

    ++checks;
    const std::optional<PostFields> post = DecodePostRecord(board_.DoorFile("SFQUIPWL.DAT"));
    if (!post) {
      AddProblem("the record is not whole after the recovery");
      return;
    }
    const std::string author = TrimmedRight(post->author_name);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (authors_.count(author) == 0) AddProblemLocked("unknown author \"" + author + "\"");
    }
    const std::string text = board_.DoorFile("SFQUIPWL.TXT");
    if (text != CrLfText({"~7" + PostLine(author)})) {
      AddProblem("record of \"" + author + "\" paired with text: " + text);
    }
    std::set<std::string> expected_files = kDoorFiles;
    if (author != kFounder) expected_files.insert("SFQUIPWL.HIS");
    const std::set<std::string> after = FolderNames(board_.DoorDir());
    if (after != expected_files) {
      std::string names;
      for (const std::string& name : after) names += " " + name;
      AddProblem("files left after the recovery:" + names);
    }
    CheckHistory(round, author);
  }

  /// The history after round `round` left `live` the live post's author.
  void CheckHistory(int round, const std::string& live) {
    std::vector<std::string> kept;
    if (std::filesystem::exists(board_.DoorDir() / "SFQUIPWL.HIS")) {
      const std::optional<std::vector<KeptPostFields>> entries =
          DecodeHistoryFile(board_.DoorFile("SFQUIPWL.HIS"));
      if (!entries) {
        AddProblem("the history is not whole after the recovery");
        return;
      }
      for (const KeptPostFields& entry : *entries) {
        const std::string author = TrimmedRight(entry.author_name);
        if (entry.text != CrLfText({"~7" + PostLine(author)}) || entry.author_shown != 1) {
          AddProblem("history entry of \"" + author + "\" holds: " + entry.text);
        }
        kept.push_back(author);
      }
    }
    const std::string round_suffix = " Round " + std::to_string(round);
    std::vector<std::string> expected;
    if (live == live_before_) {
      expected = history_before_;
    } else {
      // This round's posts that were replaced again this round come first,
      // in an order only the nodes knew; then the post live before it.
      std::size_t of_this_round = 0;
      while (of_this_round < kept.size() && kept[of_this_round].size() > round_suffix.size() &&
             kept[of_this_round].compare(kept[of_this_round].size() - round_suffix.size(),
                                         round_suffix.size(), round_suffix) == 0) {
        expected.push_back(kept[of_this_round++]);
      }
      expected.push_back(live_before_);
      expected.insert(expected.end(), history_before_.begin(), history_before_.end());
      if (expected.size() > kHistoryKept) expected.resize(kHistoryKept);
    }
    const std::set<std::string> distinct(kept.begin(), kept.end());
    if (kept != expected || distinct.size() != kept.size() || distinct.count(live) != 0) {
      std::string got;
      std::string wanted;
      for (const std::string& name : kept) got += " [" + name + "]";
      for (const std::string& name : expected) wanted += " [" + name + "]";
      AddProblem("history after round " + std::to_string(round) + " with [" + live +
                 "] live:" + got + "\n wanted:" + wanted);
    }
    live_before_ = live;
    history_before_ = kept;
  }

  std::vector<std::string> problems() {
    std::lock_guard<std::mutex> hold(mutex_);
    return problems_;
  }

  std::atomic<int> random_kills{0};
  std::atomic<int> completed_posts{0};
  std::atomic<int> logons{0};
  int checks = 0;
  int intents_left = 0;
  int temporaries_left = 0;
  int pairs_apart_before_recovery = 0;

 private:
  bool Step(DoorProcess& door, std::string_view prompt, const std::string& keys,
            const std::string& caller) {
    if (!prompt.empty() && !door.WaitForLine(prompt)) {
      Problem(caller + ": never saw \"" + std::string(prompt) + "\"", door);
      return false;
    }
    if (!keys.empty() && !door.WriteLine(keys)) {
      Problem(caller + ": could not type", door);
      return false;
    }
    return true;
  }

  void Problem(const std::string& what, const DoorProcess& door) {
    AddProblem(what + "\n--- line:\n" + door.LineOutput() + "\n--- errors:\n" + door.ErrorOutput());
  }
  void AddProblem(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex_);
    AddProblemLocked(what);
  }
  void AddProblemLocked(const std::string& what) { problems_.push_back(what); }

  BoardFolder board_;
  Targets targets_;
  std::mutex mutex_;
  std::set<std::string> authors_;  // everyone who pressed Y, and the founder
  // The live post's author and the history's (newest first) after the
  // last round.
  std::string live_before_{kFounder};
  std::vector<std::string> history_before_;
  std::vector<std::string> problems_;
};

TEST(KillCampaignEndToEnd, PostsKilledAtEveryStepLeaveOnePostWholeAfterTheNextRun) {
  const int wanted_kills = EnvInt("QUIPWALL_KILLS", kDefaultKills);
  const int nodes = EnvInt("QUIPWALL_KILL_NODES", kDefaultNodes);
  const std::uint32_t seed = static_cast<std::uint32_t>(
      EnvInt("QUIPWALL_KILL_SEED", static_cast<int>(std::random_device{}() & 0x7fffffff)));
  std::cout << "kill campaign: " << wanted_kills << " kills wanted, " << nodes << " nodes, seed "
            << seed << "\n";

  Campaign campaign;
  AimedKiller aimed(campaign.board().DoorDir(), campaign.targets(), seed);
  std::mt19937 random(seed);
  int round = 0;
  int kills = 0;
  // Enough rounds for the kills wanted even when many posts get through.
  const int max_rounds = 4 * wanted_kills;
  while (kills < wanted_kills && round < max_rounds && campaign.problems().empty()) {
    ++round;
    const bool aimed_round = round % 2 == 1;
    aimed.Arm(aimed_round);
    std::atomic<int> round_kills{0};
    std::atomic<bool> round_over{false};
    std::vector<std::thread> threads;
    for (int node = 1; node <= nodes; ++node) {
      const std::uint32_t node_seed = static_cast<std::uint32_t>(random());
      threads.emplace_back([&, node, node_seed] {
        std::mt19937 node_random(node_seed);
        const std::string caller =
            "Node " + std::to_string(node) + " Round " + std::to_string(round);
        if (campaign.Post(caller, node, node_random, !aimed_round)) round_kills.fetch_add(1);
      });
    }
    // Every other round another node's logon displays run while the posts
    // are killed: each must show one post whole.
    std::thread checker;
    if (round % 4 < 2) {
      checker = std::thread([&] {
        while (!round_over) campaign.Logon();
      });
    }
    for (std::thread& thread : threads) thread.join();
    aimed.Arm(false);
    round_over = true;
    if (checker.joinable()) checker.join();
    kills += round_kills.load();
    campaign.CheckAfterRecovery(round);
  }

  std::cout << "kill campaign: " << kills << " kills (" << aimed.kills() << " aimed at a change "
            << "of the folder, " << campaign.random_kills.load() << " at random) in " << round
            << " rounds of " << nodes << " nodes; " << campaign.completed_posts.load()
            << " posts got through; " << campaign.logons.load() << " logon displays checked; "
            << "before recovery: " << campaign.intents_left << " intents and "
            << campaign.temporaries_left << " temporaries left, "
            << campaign.pairs_apart_before_recovery << " record/text pairs apart; after "
            << campaign.checks << " recoveries: " << campaign.problems().size() << " problems\n";
  for (const std::string& problem : campaign.problems()) ADD_FAILURE() << problem;
  EXPECT_GE(kills, wanted_kills) << "the campaign ran out of rounds before its kills";
}

}  // namespace
}  // namespace quipwall::e2e
