#include "sysop/wall_reading.h"

#include <memory>
#include <string_view>

#include "door/door_files.h"
#include "door/post_history.h"
#include "door/records.h"
#include "door/run_time_error.h"
#include "logon/logon_display.h"
#include "platform/chunked_text_reader.h"
#include "platform/result.h"
#include "sysop/tool_door.h"

namespace quipwall {

namespace {

/// A board changed between the read and the drawing is read again this
/// many times at most; a change that keeps coming is drawn as it stood.
constexpr int kReadings = 3;

/// What the post record, its text and the history held together.
struct PostSnapshot {
  PostRecord record;
  std::vector<std::string> text;
  PostHistory history;
};

std::string NameOf(std::string_view field) {
  const std::size_t end = field.find_last_not_of(std::string_view(" \0", 2));
  if (end == std::string_view::npos) return {};
  return std::string(field.substr(0, end + 1));
}

std::vector<std::string> LinesOf(TextReader& reader, Door& door) {
  std::vector<std::string> lines;
  while (std::optional<std::string> line = NextLineTrapped(door, reader)) {
    lines.push_back(std::move(*line));
  }
  return lines;
}

PostSnapshot TakeSnapshot(Door& door) {
  const std::unique_ptr<RecordFile> post_file = OpenPostRecordLocked(door);
  PostSnapshot snapshot;
  snapshot.record = PostRecord::Decode(ReadRecordTrapped(door, *post_file, PostRecord::kSize));
  if (snapshot.record.TimesRead >= 0) {
    // An expired post's text may be gone; a live one's must open, as the
    // logon display needs it.
    const bool live = snapshot.record.TimesRead <= door.config.ReadLimit;
    for (;;) {
      Result<std::unique_ptr<TextReader>> text =
          door.kit.platform.files.OpenTextReader(kPostTextFileName);
      if (text.ok()) {
        snapshot.text = LinesOf(**text, door);
        break;
      }
      if (!live) break;
      RaiseTrapped(door, text.failure());
    }
  }
  snapshot.history = ReadPostHistory(door);
  return snapshot;
}

std::string JoinedLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

/// Starts a drawing as a caller's first screen starts: the door's state
/// fresh, the local screen on in colour, nothing sent anywhere.
void PrepareDrawing(ToolDoor& tool, PictureConsole& screen) {
  tool.PrepareShowing();
  DoorState& state = tool.door().kit.state;
  state.LocalDisplay = true;
  state.ColorMode = true;
  screen.SetColors(7, 0);
  screen.Clear();
}

void DrawPost(ToolDoor& tool, PictureConsole& screen, const PostRecord& post,
              const std::vector<std::string>& text) {
  PrepareDrawing(tool, screen);
  std::unique_ptr<TextReader> reader = TextReaderOverBytes(JoinedLines(text));
  ShowPostAsLogonDisplay(tool.door(), post, *reader);
  tool.TakeShowing();
}

WallPost KeptWallPost(ToolDoor& tool, PictureConsole& screen, const PostRecord& live,
                      const PostHistory& history, std::size_t index) {
  const KeptPost& kept = history.entries[index].post;
  WallPost post;
  post.number = history.entries.size() - index;
  post.secret = kept.AuthorShown == 0;
  if (!post.secret) post.author = NameOf(kept.AuthorName);
  post.replaced = kept.ReplacedAt;
  if (index + 1 < history.entries.size()) post.posted = history.entries[index + 1].post.ReplacedAt;
  post.times_shown = kept.TimesRead < 0 ? -1 : kept.TimesRead;
  std::unique_ptr<TextReader> reader = TextReaderOverBytes(kept.Text);
  post.text = LinesOf(*reader, tool.door());
  PostRecord shown = live;
  shown.AuthorName = kept.AuthorName;
  shown.AuthorShown = kept.AuthorShown;
  shown.TimesRead = 0;
  DrawPost(tool, screen, shown, post.text);
  post.screen = screen.Picture();
  return post;
}

/// The live place's facts; its drawing is made apart.
WallPost LiveFacts(const PostSnapshot& snapshot, const ConfigRecord& config) {
  const PostRecord& record = snapshot.record;
  WallPost post;
  post.has_post = record.TimesRead >= 0;
  post.expired = post.has_post && config.ReadLimit < record.TimesRead;
  post.showing = post.has_post && !post.expired ? WallShowing::kPost
                 : config.DefaultMessageOn != 0 ? WallShowing::kDefaultMessage
                                                : WallShowing::kNoMessageNotice;
  if (!post.has_post) return post;
  post.secret = record.AuthorShown == 0;
  if (!post.secret) post.author = NameOf(record.AuthorName);
  post.times_shown = record.TimesRead;
  post.times_allowed = std::max(0, config.ReadLimit + 1);
  post.text = snapshot.text;
  if (!snapshot.history.entries.empty()) {
    post.posted = snapshot.history.entries.front().post.ReplacedAt;
  }
  return post;
}

/// The wall of a loaded board.
Wall LoadedWall(ToolDoor& tool, PictureConsole& screen) {
  Door& door = tool.door();
  // A secret post's author is never named, whatever the set-up allows now.
  door.config.SecretAllowed = 1;
  Wall wall;
  wall.board_name = NameOf(door.config.BbsName);
  PostSnapshot snapshot;
  for (int reading = 0; reading < kReadings; ++reading) {
    snapshot = TakeSnapshot(door);
    wall.live = LiveFacts(snapshot, door.config);
    if (wall.live.showing == WallShowing::kPost) {
      DrawPost(tool, screen, snapshot.record, snapshot.text);
      break;
    }
    // The default message or the notice: the logon display's own choice,
    // which must still be the one the snapshot made.
    PrepareDrawing(tool, screen);
    const PostRecord chosen = ShowLogonScreens(door, ShowingCount::kNotCounted);
    tool.TakeShowing();
    if (chosen == snapshot.record) break;
  }
  wall.live.screen = screen.Picture();
  wall.history_problem = snapshot.history.problem;
  for (std::size_t index = 0; index < snapshot.history.entries.size(); ++index) {
    wall.kept.push_back(KeptWallPost(tool, screen, snapshot.record, snapshot.history, index));
  }
  return wall;
}

}  // namespace

Result<std::optional<Wall>> ReadWall(DosFiles& files, Clock& clock, std::size_t history_limit,
                                     std::string& problem) {
  PictureConsole screen;
  ToolDoor tool(files, clock, false, history_limit, ToolAccess::kChange, &screen);
  const Result<std::optional<std::string>> board = tool.LoadBoard();
  if (!board.ok()) return Result<std::optional<Wall>>::Failure(board.failure());
  if (*board) {
    problem = **board;
    return std::optional<Wall>();
  }
  return tool.Run([&]() -> std::optional<Wall> { return LoadedWall(tool, screen); });
}

}  // namespace quipwall
