#ifndef QUIPWALL_SYSOP_WALL_READING_H_
#define QUIPWALL_SYSOP_WALL_READING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/result.h"
#include "sysop/screen_picture.h"

// The wall as the exports show it: the live post as the logon display
// draws it now, then the kept posts, each with its facts.
namespace quipwall {

/// What the logon display shows in the live post's place.
enum class WallShowing { kPost, kDefaultMessage, kNoMessageNotice };

/// One post of the wall with its facts and its drawing.
struct WallPost {
  /// The logon display's drawing: the live post (or what shows in its
  /// place), or a kept post as it would show live.
  ScreenPicture screen;
  WallShowing showing = WallShowing::kPost;
  /// False for the live place when the post record holds no post (erased,
  /// or none made since the set-up): the facts below then mean nothing.
  bool has_post = true;
  /// The author's name as stored (blanks and NULs that fill the field
  /// dropped); empty for a secret post, whose author is never told.
  std::string author;
  bool secret = false;
  /// When it became the live post ("mm-dd-yyyy hh:mm:ss"), from the
  /// history: the moment the post before it was replaced.
  std::optional<std::string> posted;
  /// A kept post: when it was replaced.
  std::optional<std::string> replaced;
  /// How often the logon display showed it; -1 when it was erased.
  int times_shown = 0;
  /// The live post: how often it may be shown (ReadLimit + 1).
  std::optional<int> times_allowed;
  bool expired = false;
  /// Its lines as stored (code page 437, colour macros kept).
  std::vector<std::string> text;
  /// A kept post's number, 1 the oldest kept; 0 for the live post.
  std::size_t number = 0;

  bool operator==(const WallPost&) const = default;
};

/// The whole wall, newest first.
struct Wall {
  /// The board's name from the set-up (BbsName), blanks and NULs dropped.
  std::string board_name;
  WallPost live;
  std::vector<WallPost> kept;
  /// What is wrong with the history file, for the sysop; empty when whole.
  std::string history_problem;

  bool operator==(const Wall&) const = default;
};

/// Reads the wall from the door's files and draws each post through the
/// door's own logon display: the record, its text and the history read
/// together under the post record's lock, nothing counted or changed.
/// Nullopt with `problem` set when the folder holds no set-up board; the
/// run-time failure when a file operation fails.
Result<std::optional<Wall>> ReadWall(DosFiles& files, Clock& clock, std::size_t history_limit,
                                     std::string& problem);

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_WALL_READING_H_
