#include "sysop/post_tools.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_files.h"
#include "door/post_history.h"
#include "door/records.h"
#include "door/sysop_log.h"
#include "doorkit/text.h"
#include "logon/logon_display.h"
#include "platform/chunked_text_reader.h"
#include "sysop/tool_door.h"
#include "visit/message_entry.h"

namespace quipwall {

namespace {

constexpr std::size_t kAuthorColumn = PostRecord::kAuthorNameWidth;

/// Says what is wrong with the board on standard error.
int BoardProblem(ToolContext& context, std::string_view tool, const std::string& problem) {
  context.err << "sfquipw2 " << tool << ": " << problem
              << " (run sfquipw2 /CFG in the door's folder to set the board up)\n";
  return tool_status::kFileProblem;
}

/// A name field as the sysop reads it: without the blanks and NULs that
/// fill it up; "(no name)" when nothing is left.
std::string NameOf(std::string_view field) {
  const std::size_t end = field.find_last_not_of(std::string_view(" \0", 2));
  if (end == std::string_view::npos) return "(no name)";
  return std::string(field.substr(0, end + 1));
}

/// What the tools say of the board (names, first lines), made ready for
/// the sysop's standard output: for a pipe, each control byte a name or a
/// line holds is written as the log writes it, so nothing of a caller's
/// acts on whatever reads the pipe.
std::string ForSysop(std::string_view text, bool terminal) {
  if (terminal) return ForStandardOutput(text, true);
  std::string out;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start)) {
    out += EscapeControlBytes(text.substr(start, end - start)) + "\n";
  }
  return out + EscapeControlBytes(text.substr(start));
}

std::string Secrecy(std::int16_t author_shown) { return author_shown == 0 ? "secret" : "open"; }

/// "shown 3 of 6 times (ReadLimit 5)": a post is shown ReadLimit + 1 times
/// before it expires.
std::string ShownOfLimit(std::int16_t times_read, std::int16_t read_limit) {
  const std::int32_t showings = std::max<std::int32_t>(std::int32_t{read_limit} + 1, 0);
  return "shown " + std::to_string(times_read) + " of " + std::to_string(showings) +
         " times (ReadLimit " + std::to_string(read_limit) + ")";
}

/// The live post's state and author, after its showing.
std::string LivePostSummary(const PostRecord& post, const ConfigRecord& config) {
  if (post.TimesRead < 0) return "Post: none (erased, or none made since the set-up)\n";
  const bool expired = config.ReadLimit < post.TimesRead;
  return std::string("Post: ") + (expired ? "expired" : "live") + ", " +
         ShownOfLimit(post.TimesRead, config.ReadLimit) + "\nAuthor: " + NameOf(post.AuthorName) +
         " (" + Secrecy(post.AuthorShown) + ")\n";
}

/// The first line of a kept text as the listing shows it: colour macros,
/// the control bytes a post of an older install may hold (macro operands
/// among them) and trailing blanks dropped, so none reaches the sysop's
/// terminal.
std::string FirstLineOf(const std::string& text) {
  // The reader is given the first line and its end only: what follows
  // never changes the first line.
  const auto line_end =
      std::find_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
  std::unique_ptr<TextReader> reader = TextReaderOverBytes(
      std::string(text.begin(), line_end == text.end() ? line_end : line_end + 1));
  const Result<std::optional<std::string>> line = reader->NextLine();
  if (!line.ok() || !line->has_value()) return {};
  return TrimTrailingBlanks(WithoutControlBytes(StripColorMacros(**line)));
}

/// `text` and then blanks up to `width` bytes, on the end of `line`.
void AppendPadded(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  if (text.size() < width) line.append(width - text.size(), ' ');
}

/// One line of the listing: " 2  03-04-2025 10:11:12  Jane Caller  open    shown 3  Hello".
/// Made in one string: the listing has a line for every kept post.
std::string ListingLine(std::size_t number, const KeptPost& post) {
  const std::string number_text = std::to_string(number);
  const std::string shown =
      post.TimesRead < 0 ? std::string("erased") : "shown " + std::to_string(post.TimesRead);
  const std::string first_line = FirstLineOf(post.Text);
  std::string line;
  line.reserve(2 + 2 + post.ReplacedAt.size() + 2 + kAuthorColumn + 2 + 6 + 2 + 9 + 2 +
               first_line.size() + 1);
  if (number_text.size() < 2) line.append(2 - number_text.size(), ' ');
  line += number_text;
  line += "  ";
  line += post.ReplacedAt;
  line += "  ";
  AppendPadded(line, NameOf(post.AuthorName), kAuthorColumn);
  line += "  ";
  AppendPadded(line, Secrecy(post.AuthorShown), 6);
  line += "  ";
  AppendPadded(line, shown, 9);
  line += "  ";
  line += first_line;
  line += '\n';
  return line;
}

/// What the door does about a history it must not write, for the sysop.
std::string Consequence(HistoryHealth health) {
  switch (health) {
    case HistoryHealth::kWhole:
      break;
    case HistoryHealth::kNewer:
      return "this version leaves it as it is and keeps no history in it";
    case HistoryHealth::kDamaged:
      return "what follows cannot be read, and the door keeps no history until the file is "
             "moved aside";
    case HistoryHealth::kUnreadable:
      return "the door keeps no history until it can be read";
  }
  return {};
}

/// Says what is wrong with the history file on standard error.
int HistoryProblem(ToolContext& context, std::string_view tool, const PostHistory& history) {
  context.err << "sfquipw2 " << tool << ": " << kPostHistoryFileName << ": " << history.problem
              << "; " << Consequence(history.health) << "\n";
  return tool_status::kFileProblem;
}

/// The history under the post record's lock, with any post a killed run
/// left committed finished first: each entry handed to `visit`, none kept.
PostHistory LockedHistory(Door& door, const HistoryVisit& visit) {
  const std::unique_ptr<RecordFile> post_file = OpenPostRecordLocked(door);
  return ReadPostHistory(door, kMostHistoryLimit, visit);
}

/// The kept post numbered `number` and where it stands (from the newest,
/// from 0), found as the history goes by: the only entry a tool holds.
struct FoundEntry {
  std::optional<HistoryEntry> entry;
  std::size_t index = 0;
  std::uint32_t highest = 0;

  HistoryVisit Finder(std::size_t number) {
    return [this, number](const HistoryEntry& seen, std::uint32_t seen_number) {
      highest = std::max(highest, seen_number);
      if (entry || seen_number != number) {
        if (!entry) ++index;
        return;
      }
      entry = seen;
    };
  }
};

/// Kept posts are numbered by age (KeptPostNumbers): a post keeps its
/// number while it stays in the history. The number in `argument`, from 1;
/// nullopt when it is no such number.
std::optional<std::size_t> EntryNumber(std::string_view argument) {
  std::size_t number = 0;
  const char* end = argument.data() + argument.size();
  const auto [stop, error] = std::from_chars(argument.data(), end, number);
  if (error != std::errc() || stop != end || number == 0) return std::nullopt;
  return number;
}

/// Refuses an argument that is no kept post's number: says why and gives
/// the status; nullopt for a number.
std::optional<int> NotANumber(ToolContext& context, std::string_view tool,
                              std::string_view argument) {
  if (EntryNumber(argument)) return std::nullopt;
  context.err << "sfquipw2 " << tool << ": \"" << argument
              << "\" is not the number of a kept post (sfquipw2 /HISTORY lists them)\n";
  return tool_status::kRefused;
}

/// Says that no kept post has `number` (`history` was read whole and holds
/// none of it) and gives the status.
int NoSuchKeptPost(ToolContext& context, std::string_view tool, std::size_t number,
                   const PostHistory& history) {
  context.err << "sfquipw2 " << tool << ": there is no kept post " << number << ": "
              << history.found << (history.found == 1 ? " is" : " are")
              << " kept (sfquipw2 /HISTORY lists them)\n";
  if (!history.Writable()) return HistoryProblem(context, tool, history);
  return tool_status::kRefused;
}

/// Refuses a tool's arguments when there are more than it takes.
bool TooManyArguments(ToolContext& context, std::string_view tool,
                      const std::vector<std::string>& arguments, std::size_t most) {
  if (arguments.size() <= most) return false;
  context.err << "sfquipw2 " << tool << ": unexpected \"" << arguments[most] << "\"\n";
  return true;
}

/// /HISTORY: a line for each kept post as the history goes by, made fit
/// for the sysop's screen at once; only the lines are held, never the
/// texts, and they are written once the history's lock is let go.
int ListHistory(ToolContext& context, Door& door) {
  std::string listing;
  const bool terminal = context.terminal;
  const PostHistory history =
      LockedHistory(door, [&listing, terminal](const HistoryEntry& entry, std::uint32_t number) {
        listing += ForSysop(ListingLine(number, entry.post), terminal);
      });
  if (history.found == 0 && history.Writable()) {
    context.out << "No replaced post is kept"
                << (door.history_limit == 0 ? " (QUIPWALL_HISTORY is 0: none are kept)" : "")
                << ".\n";
    return tool_status::kDone;
  }
  context.out << listing;
  if (!history.Writable()) return HistoryProblem(context, "/HISTORY", history);
  return tool_status::kDone;
}

/// /HISTORY n: kept post n shown as a logon display, then what is known of
/// it.
int ShowKeptPost(ToolContext& context, ToolDoor& tool, std::string_view argument) {
  // No kept post has number 0: a word that is no number finds none.
  const std::size_t number = EntryNumber(argument).value_or(0);
  FoundEntry found;
  const PostHistory history = LockedHistory(tool.door(), found.Finder(number));
  if (const std::optional<int> refused = NotANumber(context, "/HISTORY", argument)) {
    return *refused;
  }
  if (!found.entry) return NoSuchKeptPost(context, "/HISTORY", number, history);
  const KeptPost& kept = found.entry->post;
  PostRecord shown = tool.post();
  shown.AuthorName = kept.AuthorName;
  shown.AuthorShown = kept.AuthorShown;
  shown.TimesRead = 0;
  tool.PrepareShowing();
  std::unique_ptr<TextReader> text = TextReaderOverBytes(kept.Text);
  ShowPostAsLogonDisplay(tool.door(), shown, *text);
  context.out << tool.TakeShowing() << "\n"
              << ForSysop("Kept post " + std::to_string(number) + " (" +
                              std::to_string(history.found) + " kept), replaced " +
                              kept.ReplacedAt + "\nAuthor: " + NameOf(kept.AuthorName) + " (" +
                              Secrecy(kept.AuthorShown) + "), " +
                              (kept.TimesRead < 0
                                   ? std::string("erased")
                                   : "shown " + std::to_string(kept.TimesRead) + " times") +
                              " before it was replaced\n",
                          context.terminal);
  if (!history.Writable()) return HistoryProblem(context, "/HISTORY", history);
  return tool_status::kDone;
}

/// /SHOW's answer to a file failure inside the logon display: what a
/// caller would have seen before it ended there, then which file failed
/// and why.
int ShowingStopped(ToolContext& context, ToolDoor& tool, const RunTimeFailure& failure) {
  context.out << tool.TakeShowing();
  context.err << "sfquipw2 /SHOW: " << failure.host_path << " could not be read: run-time error "
              << RunTimeErrorText(failure.code)
              << (failure.reason.empty() ? "" : ": " + failure.reason)
              << "; a caller's logon display ends at the same place\n";
  return tool_status::kFileProblem;
}

/// /RESTORE with the board loaded.
int RestoreLoaded(ToolContext& context, ToolDoor& tool, std::string_view argument) {
  Door& door = tool.door();
  const std::unique_ptr<RecordFile> post_file = OpenPostRecordLocked(door);
  const std::size_t number = *EntryNumber(argument);
  FoundEntry found;
  const PostHistory history = ReadPostHistory(door, kMostHistoryLimit, found.Finder(number));
  if (!history.Writable()) {
    HistoryProblem(context, "/RESTORE", history);
    context.err << "sfquipw2 /RESTORE: nothing was changed\n";
    return tool_status::kFileProblem;
  }
  if (!found.entry) return NoSuchKeptPost(context, "/RESTORE", number, history);
  const KeptPost kept = found.entry->post;
  const PostRecord replaced =
      PostRecord::Decode(ReadRecordTrapped(door, *post_file, PostRecord::kSize));
  PostRecord restored = replaced;
  restored.AuthorName = kept.AuthorName;
  restored.AuthorShown = kept.AuthorShown;
  restored.TimesRead = 0;
  CommitRestoredPost(door, *post_file, restored, kept.Text, found.index + 1);
  // The history's newest entry is a new one, the post just replaced, under
  // a number above every one kept before, unless keeping is off or that
  // post had no text to keep.
  const PostHistory after = ReadPostHistory(door, 1);
  const bool replaced_kept =
      !after.entries.empty() && found.highest < KeptPostNumbers(after).front();
  const std::string replaced_fate =
      replaced_kept ? "now kept post " + std::to_string(KeptPostNumbers(after).front())
                    : std::string("not kept");
  tool.LogChange(context.log_setting, context.process_id,
                 "post restored by /RESTORE: kept post " + std::to_string(number) + " by " +
                     LoggedName(kept.AuthorName) + " (" + Secrecy(kept.AuthorShown) +
                     ") in place of the post by " + LoggedName(replaced.AuthorName) + " (" +
                     Secrecy(replaced.AuthorShown) + ", TimesRead " +
                     std::to_string(replaced.TimesRead) + "), " + replaced_fate);
  context.out << ForSysop(
      "Kept post " + std::to_string(number) + " by " + NameOf(kept.AuthorName) + " (" +
          Secrecy(kept.AuthorShown) + "), replaced " + kept.ReplacedAt +
          ", is the live post again.\n" +
          (replaced_kept ? "The post it replaced is kept post " +
                               std::to_string(KeptPostNumbers(after).front()) + ".\n"
                         : std::string("The post it replaced was not kept.\n")),
      context.terminal);
  return tool_status::kDone;
}

/// Loads the board, then runs `work` (which gives the exit status) on it;
/// a board that is not set up is said and refused first.
template <typename Work>
Result<int> RunOnBoard(ToolContext& context, std::string_view tool_word, ToolDoor& tool,
                       Work work) {
  const Result<std::optional<std::string>> board = tool.LoadBoard();
  if (!board.ok()) return Result<int>::Failure(board.failure());
  if (*board) return BoardProblem(context, tool_word, **board);
  return tool.Run(work);
}

}  // namespace

Result<int> ShowLivePost(ToolContext& context, const std::vector<std::string>& arguments) {
  if (TooManyArguments(context, "/SHOW", arguments, 0)) return tool_status::kRefused;
  ToolDoor tool(context.files, context.clock, context.terminal, context.history_limit,
                ToolAccess::kLook);
  return RunOnBoard(context, "/SHOW", tool, [&] {
    tool.PrepareShowing();
    // A failure inside the logon display is /SHOW's to explain.
    const Result<PostRecord> shown =
        tool.Run([&tool] { return ShowLogonScreens(tool.door(), ShowingCount::kNotCounted); });
    if (!shown.ok()) return ShowingStopped(context, tool, shown.failure());
    context.out << tool.TakeShowing() << "\n"
                << ForSysop(LivePostSummary(*shown, tool.door().config), context.terminal);
    return tool_status::kDone;
  });
}

Result<int> ShowHistory(ToolContext& context, const std::vector<std::string>& arguments) {
  if (TooManyArguments(context, "/HISTORY", arguments, 1)) return tool_status::kRefused;
  ToolDoor tool(context.files, context.clock, context.terminal, context.history_limit,
                ToolAccess::kLook);
  return RunOnBoard(context, "/HISTORY", tool, [&] {
    if (arguments.empty()) return ListHistory(context, tool.door());
    return ShowKeptPost(context, tool, arguments.front());
  });
}

Result<int> RestoreKeptPost(ToolContext& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    context.err << "sfquipw2 /RESTORE: which kept post? (sfquipw2 /HISTORY lists them)\n";
    return tool_status::kRefused;
  }
  if (TooManyArguments(context, "/RESTORE", arguments, 1)) return tool_status::kRefused;
  if (const std::optional<int> refused = NotANumber(context, "/RESTORE", arguments.front())) {
    return *refused;
  }
  ToolDoor tool(context.files, context.clock, context.terminal, context.history_limit);
  return RunOnBoard(context, "/RESTORE", tool,
                    [&] { return RestoreLoaded(context, tool, arguments.front()); });
}

}  // namespace quipwall
