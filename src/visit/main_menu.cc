#include "visit/main_menu.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/sysop_log.h"
#include "doorkit/door_print.h"
#include "doorkit/get_key.h"
#include "doorkit/program_end.h"
#include "doorkit/text.h"
#include "visit/color_help.h"
#include "visit/message_entry.h"
#include "visit/message_review.h"
#include "visit/sysop_commands.h"
#include "visit/telegram.h"
#include "visit/title_header.h"

namespace quipwall {
namespace {

constexpr std::int16_t kNoPost = -1;

/// Who may use a menu key.
enum class Audience {
  kEveryone,
  kSysop,
  kTelegramSenders,  // the sysop, or anyone while telegrams are allowed
};

/// One key of the menu, in both cases where it has them, and its option.
struct MenuKey {
  char upper = '\0';
  char lower = '\0';
  Audience audience = Audience::kEveryone;
  void (*option)(Door&, VisitState&) = nullptr;  // none: the key leaves the menu
};

constexpr std::array<MenuKey, 9> kMenuKeys{{
    {'P', 'p', Audience::kEveryone, ReviewPost},
    {'E', 'e', Audience::kEveryone, EnterMessage},
    {'N', 'n', Audience::kEveryone, ReviewNewMessage},
    {'T', 't', Audience::kTelegramSenders, SendTelegram},
    {'1', '1', Audience::kSysop, ErasePost},
    {'2', '2', Audience::kSysop, RenewPost},
    {'3', '3', Audience::kSysop, TogglePosting},
    {'C', 'c', Audience::kEveryone, ColorHelp},
    {'Q', 'q', Audience::kEveryone, nullptr},
}};

/// The telegram row and its letter in the prompt: for the sysop, and for
/// everyone while TelegramsAllowed is exactly 1. The key itself takes any
/// nonzero value (MayUse); the set-up only ever writes 0 or 1.
bool TelegramOptionShown(const Door& door, const VisitState& visit) {
  return door.config.TelegramsAllowed == 1 || CallerIsSysop(door, visit);
}

bool MayUse(const Door& door, const VisitState& visit, Audience audience) {
  switch (audience) {
    case Audience::kEveryone:
      return true;
    case Audience::kSysop:
      return CallerIsSysop(door, visit);
    case Audience::kTelegramSenders:
      return CallerIsSysop(door, visit) || door.config.TelegramsAllowed != 0;
  }
  return false;
}

void Print(Door& door, std::string_view text, int line_ends) {
  DoorPrint(door.kit, text, line_ends);
}

void DrawPostState(Door& door, VisitState& visit) {
  const PostRecord& post = visit.post;
  if (door.config.ReadLimit < post.TimesRead) {
    Print(door, "The message has expired~N~N", 0);
  } else if (post.TimesRead == kNoPost) {
    Print(door, "~aNo previous message available~N~N", 0);
  } else {
    Print(door, "Previous message by: ", 0);
    if (post.AuthorShown == 1) {
      DoorPrintText(door.kit, WithoutControlBytes(post.AuthorName), 0);
      Print(door, "~N~N", 0);
    } else {
      Print(door, "Gee, who was it?~N~N", 0);
    }
  }
}

void DrawOptions(Door& door, VisitState& visit) {
  if (visit.NewMessagePresent != 0) {
    Print(door, "~fNew message present, ~9save or send as a telegram.", 2);
  }
  Print(door, "~eO~9ptions:", 2);
  Print(door, "~e P~f)~3 Review previous message", 1);
  Print(door, "~e E~f)~3 Enter new message", 1);
  Print(door, "~e N~f)~3 Review / save new message", 1);
  if (TelegramOptionShown(door, visit)) Print(door, "~e T~f)~3 Send Telegram to a user", 1);
  Print(door, "~e C~f)~3 How to use color macros in messages", 1);
  Print(door, "~e Q~f)~3 Return to " + door.config.BbsName, 1);
  Print(door, "", 1);
}

/// The sysop's rows show the author even of a secret post; everyone else
/// gets the same room left blank.
void DrawSysopRows(Door& door, VisitState& visit) {
  if (!CallerIsSysop(door, visit)) {
    Print(door, "", 4);
    Print(door, "", 1);
    return;
  }
  Print(door, " 1) Erase Post", 1);
  Print(door, " 2) Renew expired post", 1);
  Print(door, " 3) Toggle message posting on/off", 1);
  Print(door, "    Author of previous message: ", 0);
  DoorPrintText(door.kit, WithoutControlBytes(visit.post.AuthorName), 1);
}

void DrawPrompt(Door& door, VisitState& visit) {
  Print(door, "~fChoose an option ", 0);
  Print(door, "~e{~5P~f,~5E~f,~5N~f,", 0);
  if (TelegramOptionShown(door, visit)) Print(door, "~5T~f,", 0);
  Print(door, "~5C~f,~5Q~e}~7", 0);
}

void DrawMenu(Door& door, VisitState& visit) {
  TitleHeader(door);
  DrawPostState(door, visit);
  DrawOptions(door, visit);
  DrawSysopRows(door, visit);
  DrawPrompt(door, visit);
}

/// Runs the option of `key` when this caller may use it; a key it does
/// not know, or one this caller may not use, changes nothing.
void Dispatch(Door& door, VisitState& visit, const std::string& key) {
  if (key.size() != 1) return;
  const char pressed = key.front();
  for (const MenuKey& entry : kMenuKeys) {
    if (pressed != entry.upper && pressed != entry.lower) continue;
    if (!MayUse(door, visit, entry.audience)) return;
    if (entry.option == nullptr) {
      visit.MenuState = menu_state::kLeave;
      return;
    }
    visit.MenuState = menu_state::kRedraw;
    entry.option(door, visit);
    return;
  }
}

/// Why ExitFlags ends the visit, in the log's words; the first reason of
/// several.
std::string_view EndReason(std::int16_t exit_flags) {
  if ((exit_flags & exit_flag::kCarrierLost) != 0) return "hang-up";
  if ((exit_flags & exit_flag::kTimeUsedUp) != 0) return "time used up";
  if ((exit_flags & exit_flag::kHotKey) != 0) return "the sysop's key";
  return "idle too long";
}

}  // namespace

void RunMainMenu(Door& door, VisitState& visit) {
  for (;;) {
    visit.MenuState = menu_state::kReadKey;
    DrawMenu(door, visit);
    while (visit.MenuState == menu_state::kReadKey) {
      const std::string key = GetKey(door.kit, 0);
      // The visit is over (carrier, time, hot key or idle): no farewell.
      if (door.kit.state.ExitFlags != 0) {
        door.log.Write("end: " + LoggedName(visit.CallerName) + ", " +
                       std::string(EndReason(door.kit.state.ExitFlags)));
        EndProgram(door.kit);
      }
      Dispatch(door, visit, key);
    }
    if (visit.MenuState == menu_state::kLeave) return;
  }
}

}  // namespace quipwall
