// The two records over any bytes: their layout round trip, and what the
// door makes of any record files, post text, default message, drop file and
// user pointer file, in the logon display and in the visit's main menu
// (with the caller's keys ending in "Q").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/modes.h"
#include "door/door.h"
#include "door/drop_files.h"
#include "door/error_traps.h"
#include "door/post_history.h"
#include "door/records.h"
#include "door/run_time_error.h"
#include "doorkit/door_init.h"
#include "doorkit/door_kit.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "fakes/fake_platform.h"
#include "fuzz/fuzz_input.h"
#include "logon/logon_display.h"
#include "platform/linux_dos_files.h"
#include "visit/main_menu.h"
#include "visit/visit.h"
#include "visit/visit_state.h"

namespace quipwall::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr long kMaxWaits = 50000;
constexpr std::size_t kDisplayPathOffset = 124;
constexpr std::size_t kRootPathOffset = 184;
constexpr std::size_t kWorkPathOffset = 244;
constexpr std::size_t kPathWidth = 60;
constexpr std::size_t kUserRecordSize = 31;

/// Record bytes as decoded and encoded again: the first `size` bytes, with
/// a short input filled up with zeros.
std::string Padded(std::string_view bytes, std::size_t size) {
  std::string padded(bytes.substr(0, size));
  padded.resize(size, '\0');
  return padded;
}

void CheckRoundTrip(const std::string& post, const std::string& config) {
  Check(PostRecord::Decode(post).Encode() == Padded(post, PostRecord::kSize),
        "a post record encodes back to the bytes it was decoded from");
  Check(ConfigRecord::Decode(config).Encode() == Padded(config, ConfigRecord::kSize),
        "a set-up record encodes back to the bytes it was decoded from");
  const PostRecord decoded_post = PostRecord::Decode(post);
  Check(PostRecord::Decode(decoded_post.Encode()) == decoded_post,
        "a post record decodes back from its encoding");
  const ConfigRecord decoded_config = ConfigRecord::Decode(config);
  Check(ConfigRecord::Decode(decoded_config.Encode()) == decoded_config,
        "a set-up record decodes back from its encoding");
}

/// The files of one case; a missing one is not written at all.
struct BoardFiles {
  std::string post;
  std::string config;
  std::optional<std::string> post_text;
  std::optional<std::string> default_message;
  std::optional<std::string> drop_file;
  std::optional<std::string> user_pointers;
};

/// The temporary board, made once per process and emptied for each case:
/// drive C is its folder, the door runs in DOOR, the host board is SF.
class Board {
 public:
  Board() : files_(Drives(folder_.path()), folder_.path() / "DOOR") {}

  void Lay(const BoardFiles& board) {
    for (const char* folder : {"DOOR", "SF"}) fs::remove_all(Path(folder));
    for (const char* folder : {"DOOR", "SF/WORK", "SF/DISPLAY"})
      fs::create_directories(Path(folder));
    Write("DOOR/SFQUIPWL.DAT", board.post);
    Write("DOOR/SFQUIPWL.CFG", board.config);
    if (board.post_text) Write("DOOR/SFQUIPWL.TXT", *board.post_text);
    if (board.default_message) Write("DOOR/SFQUIPWL.DFT", *board.default_message);
    if (board.drop_file) Write("SF/SFDOORS.DAT", *board.drop_file);
    if (board.user_pointers) Write("SF/WORK/SFUSERS.PTR", *board.user_pointers);
  }

  std::string Read(const char* relative) const { return folder_.ReadFile(relative); }
  bool Exists(const char* relative) const { return fs::exists(Path(relative)); }

  /// The names in a folder of the board.
  std::set<std::string> Names(const char* relative) const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Path(relative))) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  DosFiles& files() { return files_; }

 private:
  static DriveMap Drives(const fs::path& root) {
    DriveMap drives;
    drives.Set('C', root);
    return drives;
  }
  fs::path Path(const char* relative) const { return folder_.path() / relative; }
  void Write(const char* relative, const std::string& bytes) const {
    std::FILE* file = std::fopen(Path(relative).c_str(), "wb");
    Check(file != nullptr, "the board's files can be written");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  testing::ScopedTempDir folder_;
  LinuxDosFiles files_;
};

/// Hands every call on to the board's files and keeps, for each text file
/// the door replaces, its name and the post record as the board held it
/// at that moment. (Reading the record on a handle of its own frees no
/// lock: the door's lock belongs to its own open file.)
/// The board's files, noting each time the door puts a text file in place
/// (whole, or a temporary renamed over it) and what the door folder's
/// committed post then says: the intent of a post under way, else the
/// post record.
class TextReplacementWatch : public testing::ForwardingDosFiles {
 public:
  explicit TextReplacementWatch(Board& board) : ForwardingDosFiles(board.files()), board_(board) {}

  struct Replacement {
    std::string dos_path;
    std::string post_record;
  };

  Status ReplaceTextFile(std::string_view dos_path,
                         const std::vector<std::string>& lines) override {
    Note(dos_path);
    return ForwardingDosFiles::ReplaceTextFile(dos_path, lines);
  }
  Status RenameTemporaryInto(std::string_view temporary_name, std::string_view dos_path) override {
    Note(dos_path);
    return ForwardingDosFiles::RenameTemporaryInto(temporary_name, dos_path);
  }

  std::vector<Replacement> replacements;

 private:
  void Note(std::string_view dos_path) {
    std::string committed = board_.Read("DOOR/SFQUIPWL.DAT");
    if (board_.Exists("DOOR/SFQUIPWL.NEW")) {
      const std::optional<PostIntent> intent = PostIntent::Decode(board_.Read("DOOR/SFQUIPWL.NEW"));
      Check(intent.has_value(), "an intent the door left while it posts is whole");
      committed = intent->record;
    }
    replacements.push_back({std::string(dos_path), std::move(committed)});
  }

  Board& board_;
};

Board& TheBoard() {
  static Board board;
  return board;
}

void PutField(std::string& record, std::size_t offset, std::string_view text) {
  std::string field(text);
  field.resize(kPathWidth, ' ');
  record.replace(offset, kPathWidth, field);
}

/// The choices of a case, from its first byte.
struct Choices {
  bool logon_display = false;
  bool sign_post = false;
  bool sign_config = false;
  bool caller_is_sysop = false;
  bool caller_is_local = false;
  /// The whole program on the drop file: sign-on, menu and farewell.
  bool whole_visit = false;
};

BoardFiles ReadBoard(FuzzInput& input, const Choices& choices) {
  const std::uint8_t missing = input.Byte();
  BoardFiles board;
  board.post = input.Text();
  board.config = input.Text();
  const std::string post_text = input.Text();
  const std::string default_message = input.Text();
  const std::string drop_file = input.Text();
  const std::string user_pointers = input.Text();
  if ((missing & 1) == 0) board.post_text = post_text;
  if ((missing & 2) == 0) board.default_message = default_message;
  if ((missing & 4) == 0) board.drop_file = drop_file;
  if ((missing & 8) == 0) board.user_pointers = user_pointers;

  if (choices.sign_post) {
    if (board.post.size() < kRecordSignature.size()) board.post.resize(kRecordSignature.size());
    board.post.replace(0, kRecordSignature.size(), kRecordSignature);
  }
  if (choices.sign_config) {
    if (board.config.size() < ConfigRecord::kSize) board.config.resize(ConfigRecord::kSize);
    board.config.replace(0, kRecordSignature.size(), kRecordSignature);
  }
  // Whatever the rest says, every path of the set-up stays on the board.
  if (board.config.size() >= ConfigRecord::kSize) {
    PutField(board.config, kDisplayPathOffset, "C:\\SF\\DISPLAY\\");
    PutField(board.config, kRootPathOffset, "C:\\SF\\");
    PutField(board.config, kWorkPathOffset, "C:\\SF\\WORK\\");
  }
  return board;
}

/// Feeds the caller's keys one per wait, as a caller types them while the
/// door waits; a local keyboard ends once they are all used.
void FeedKeysWhileWaiting(testing::FakePlatform& fakes, const std::string& keys, bool local) {
  fakes.console.input_ended = false;
  fakes.key_wait.on_wait = [&fakes, keys, local, next = std::size_t{0}](long) mutable {
    if (next >= keys.size()) {
      fakes.console.input_ended = true;
      return;
    }
    const std::string key(1, keys[next++]);
    if (local) {
      fakes.console.Type(key);
    } else {
      fakes.serial.Type(key);
    }
  };
}

/// Runs `mode` to its end; false when it returned instead of ending.
template <typename Mode>
bool EndsTheProgram(Mode mode) {
  try {
    mode();
  } catch (const ProgramEnd&) {
    return true;
  } catch (const testing::FakeKeyWait::TooManyWaits&) {
    Check(false, "the door keeps waiting after every wait should have ended");
  }
  return false;
}

std::int16_t TimesReadOf(std::string_view post) { return PostRecord::Decode(post).TimesRead; }

/// `after` equals `before` outside bytes [from, to), and is no shorter.
bool SameOutside(const std::string& before, const std::string& after, std::size_t from,
                 std::size_t to) {
  if (after.size() < before.size()) return false;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= from && i < to) continue;
    const char old = i < before.size() ? before[i] : '\0';
    if (after[i] != old) return false;
  }
  return true;
}

void CheckDoorFolder(Board& board) {
  for (const std::string& name : board.Names("DOOR")) {
    Check(name == "SFQUIPWL.DAT" || name == "SFQUIPWL.CFG" || name == "SFQUIPWL.TXT" ||
              name == "SFQUIPWL.DFT" || name == "SFQUIPWL.HIS",
          "the door leaves no file of its own but its four and the history");
  }
  // A case never lays a history down, so one there is the door's own.
  if (board.Names("DOOR").count("SFQUIPWL.HIS") != 0) {
    Check(PostHistory::Decode(board.Read("DOOR/SFQUIPWL.HIS")).Writable(),
          "the history the door writes is whole");
  }
}

void CheckScreen(const testing::FakePlatform& fakes) {
  const ScreenModel& screen = fakes.console.Screen();
  Check(screen.CursorRow() >= 1 && screen.CursorRow() <= ScreenModel::kRows &&
            screen.CursorColumn() >= 1 && screen.CursorColumn() <= ScreenModel::kColumns,
        "the local cursor stays on the screen");
}

void RunLogonDisplayCase(Board& board, const BoardFiles& files, const std::string& keys) {
  testing::FakePlatform fakes(board.files());
  fakes.key_wait.max_waits = kMaxWaits;
  FeedKeysWhileWaiting(fakes, keys, false);
  Door door(fakes.platform());
  DoorInit(door.kit);
  door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
  Check(EndsTheProgram([&door] { RunLogonDisplay(door); }), "the logon display ends the program");

  CheckScreen(fakes);
  CheckDoorFolder(board);
  Check(!fakes.serial.is_open(), "the port is released on every way out");
  Check(board.Read("DOOR/SFQUIPWL.CFG") == files.config,
        "the logon display never writes the set-up");
  if (files.post_text)
    Check(board.Read("DOOR/SFQUIPWL.TXT") == *files.post_text, "the post text is only read");
  if (files.default_message) {
    Check(board.Read("DOOR/SFQUIPWL.DFT") == *files.default_message,
          "the default message is only read");
  }
  const std::string post = board.Read("DOOR/SFQUIPWL.DAT");
  if (post == files.post) return;
  Check(SameOutside(files.post, post, 8, 10), "a showing changes nothing but TimesRead");
  const std::int16_t before = TimesReadOf(files.post);
  const ConfigRecord config = ConfigRecord::Decode(files.config);
  Check(before >= 0 && before <= config.ReadLimit, "only a live post's showing is counted");
  Check(TimesReadOf(post) == before + 1, "a showing adds exactly 1 to TimesRead");
}

/// Makes the signed-on caller of a menu case: the sysop or not, remote on
/// an open port or at the local keyboard.
void SignOnDirectly(Door& door, VisitState& visit, testing::FakePlatform& fakes,
                    const Choices& choices) {
  const std::int32_t sysop = door.config.SysopSecurity;
  visit.CallerSecurity = static_cast<std::int16_t>(choices.caller_is_sysop ? sysop : sysop ^ 1);
  visit.CallerName = "Fuzz Caller" + std::string(19, ' ');
  DoorState& state = door.kit.state;
  state.PortNumber = choices.caller_is_local ? 0 : 1;
  std::int16_t irq = 0;
  fakes.serial.OpenPort(state.PortNumber, irq, 8, 0, 0, 3, 0);
  door.kit.port_opened = true;
  fakes.serial.SetCarrierWatch(1);
}

/// The caller's name as the sign-on takes it from the board's drop file;
/// empty when the file cannot be read (the visit then ended before it).
std::string DropFileCallerName(testing::FakePlatform& fakes) {
  Door reader(fakes.platform());
  const TrapGuard trap(reader.traps,
                       [&reader](const RunTimeFailure&) -> TrapAction { EndProgram(reader.kit); });
  try {
    const DropFileCaller caller = ReadDropFile(reader, "C:\\SF\\SFDOORS.DAT", DropFileUse::kVisit);
    return FitField(caller.name.value_or(std::string()), PostRecord::kAuthorNameWidth);
  } catch (const ProgramEnd&) {
    return {};
  }
}

void RunVisitCase(Board& board, const BoardFiles& files, const Choices& choices,
                  const std::string& keys) {
  TextReplacementWatch watch(board);
  testing::FakePlatform fakes(watch);
  fakes.key_wait.max_waits = kMaxWaits;
  FeedKeysWhileWaiting(fakes, keys + "Q", choices.caller_is_local);
  Door door(fakes.platform());
  VisitState visit;
  bool returned = false;
  const bool ended = EndsTheProgram([&] {
    if (choices.whole_visit) RunProgram(door, "c:\\sf\\sfdoors.dat");
    // As the program does before any mode runs.
    const TrapGuard program_wide_trap(door.traps,
                                      [&door](const RunTimeFailure& failure) -> TrapAction {
                                        ShowRunTimeErrorAndEnd(door, failure);
                                      });
    DoorInit(door.kit);
    door.kit.state.ModeFlags = mode_flag::kMacroKeys | mode_flag::kWordWrap;
    PrepareVisit(door, visit, "C:\\SF\\SFDOORS.DAT");
    SignOnDirectly(door, visit, fakes, choices);
    RunMainMenu(door, visit);
    returned = true;
  });
  Check(ended != returned, "the menu either returns or ends the program");
  Check(ended || !choices.whole_visit, "a visit ends the program");

  CheckScreen(fakes);
  CheckDoorFolder(board);
  if (ended) Check(!fakes.serial.is_open(), "the port is released on every way out");
  // A whole visit keeps its variables to itself; its caller's name is the
  // one its drop file gives.
  if (choices.whole_visit) visit.CallerName = DropFileCallerName(fakes);
  if (!visit.MessageLines.empty()) {
    Check(visit.MessageLines.size() >= 2 && visit.MessageLines.size() <= 31,
          "MessageLines holds 1 to 30 lines");
  }
  const bool may_be_sysop = choices.caller_is_sysop || choices.whole_visit;
  const std::string config = board.Read("DOOR/SFQUIPWL.CFG");
  Check(SameOutside(files.config, config, may_be_sysop ? 6 : 0, may_be_sysop ? 8 : 0),
        "the visit changes no set-up value but the sysop's PostingOff");
  const std::string post = board.Read("DOOR/SFQUIPWL.DAT");
  Check(SameOutside(files.post, post, kRecordSignature.size(), PostRecord::kSize),
        "the post record keeps its signature and every byte past it");
  if (files.drop_file)
    Check(board.Read("SF/SFDOORS.DAT") == *files.drop_file, "the drop file is only read");
  if (files.user_pointers) {
    Check(board.Read("SF/WORK/SFUSERS.PTR") == *files.user_pointers,
          "the user pointer file is only read");
  }
  const std::size_t users = files.user_pointers ? files.user_pointers->size() : 0;
  for (const std::string& name : board.Names("SF/DISPLAY")) {
    const std::size_t dot = name.find(".BBS");
    Check(dot != std::string::npos && dot + 4 == name.size(), "a telegram file is <n>.BBS");
    const unsigned long number = std::stoul(name.substr(0, dot));
    // The record count is the length over 31 to the nearest whole number.
    Check(number >= 1 && number <= (users + kUserRecordSize / 2) / kUserRecordSize,
          "a telegram goes to a record the user pointer file holds");
  }
  // The post is judged when its text is written, not at the end: the
  // sysop may erase or renew the post later in the same visit, which
  // changes the record and leaves the text as it is.
  for (const TextReplacementWatch::Replacement& replacement : watch.replacements) {
    Check(replacement.dos_path == kPostTextFileName || replacement.dos_path == kPostHistoryFileName,
          "the door replaces no file but the post text and the history");
    const PostRecord posted = PostRecord::Decode(replacement.post_record);
    Check(posted.TimesRead == 0 && posted.AuthorName == visit.CallerName,
          "the post text and the history are put in place only once a post naming this caller "
          "is committed");
  }
  const bool text_changed = !files.post_text ? board.Exists("DOOR/SFQUIPWL.TXT")
                                             : board.Read("DOOR/SFQUIPWL.TXT") != *files.post_text;
  Check(!text_changed || !watch.replacements.empty(),
        "the post text changes only with a post by this caller");
}

void RunCase(FuzzInput& input) {
  const std::uint8_t modes = input.Byte();
  Choices choices;
  choices.logon_display = (modes & 1) != 0;
  choices.sign_post = (modes & 2) != 0;
  choices.sign_config = (modes & 4) != 0;
  choices.caller_is_sysop = (modes & 8) != 0;
  choices.caller_is_local = (modes & 16) != 0;
  choices.whole_visit = (modes & 32) != 0;
  const std::string keys = input.ShortText();
  const BoardFiles files = ReadBoard(input, choices);
  CheckRoundTrip(files.post, files.config);

  Board& board = TheBoard();
  board.Lay(files);
  if (choices.logon_display) {
    RunLogonDisplayCase(board, files, keys);
  } else {
    RunVisitCase(board, files, choices, keys);
  }
}

}  // namespace
}  // namespace quipwall::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quipwall::fuzz::FuzzInput input(data, size);
  quipwall::fuzz::RunCase(input);
  return 0;
}
