#include "sysop/sysop_tools.h"

#include <array>

#include "door/command_line.h"
#include "platform/result.h"
#include "sysop/post_tools.h"
#include "sysop/setting_changes.h"
#include "sysop/tool_door.h"
#include "sysop/wall_export.h"

namespace quipwall {

namespace {

/// One tool: the word that names it, what it runs on its arguments (its
/// exit status, or the run-time failure that stopped it), and whether a
/// run of it that succeeds may have changed the wall.
struct Tool {
  std::string_view word;
  Result<int> (*run)(ToolContext& context, const std::vector<std::string>& arguments) = nullptr;
  bool changes_wall = false;
};

constexpr std::array<Tool, 5> kTools{{
    {"/SHOW", ShowLivePost},
    {"/HISTORY", ShowHistory},
    {"/RESTORE", RestoreKeptPost, true},
    {"/SET", ChangeSettings, true},
    {"/EXPORT", ExportWall},
}};

/// After a change, the exports follow; one that fails is the sysop's to
/// hear of, but the change itself was made.
void FollowChange(ToolContext& context) {
  if (context.export_files.empty()) return;
  for (const std::string& problem : WriteWallExports(context.files, context.clock,
                                                     context.history_limit, context.export_files)) {
    context.err << "sfquipw2: QUIPWALL_EXPORT: " << ForStandardOutput(problem, context.terminal)
                << "\n";
  }
}

/// The first word of a tidied command line.
std::string_view FirstWord(std::string_view tidied) { return tidied.substr(0, tidied.find(' ')); }

const Tool* ToolFor(std::string_view tidied_command_line) {
  const std::string_view word = FirstWord(tidied_command_line);
  for (const Tool& tool : kTools) {
    if (tool.word == word) return &tool;
  }
  return nullptr;
}

/// The tool's arguments: the words after the first, and whatever followed
/// the tool's word inside the first (when the shell got it quoted with
/// them).
std::vector<std::string> ArgumentsOf(const std::vector<std::string>& words) {
  std::vector<std::string> arguments;
  const std::string first = TidyCommandLine(words.front());
  const std::size_t blank = first.find(' ');
  if (blank != std::string::npos) {
    const std::string& raw = words.front();
    const std::size_t start = raw.find_first_not_of(' ', raw.find_first_not_of(' ') + blank);
    if (start != std::string::npos) arguments.push_back(raw.substr(start));
  }
  arguments.insert(arguments.end(), words.begin() + 1, words.end());
  return arguments;
}

}  // namespace

bool IsSysopToolCommandLine(std::string_view tidied_command_line) {
  return ToolFor(tidied_command_line) != nullptr;
}

int RunSysopTool(ToolContext& context, const std::vector<std::string>& words) {
  std::string command_line;
  for (const std::string& word : words) command_line += (command_line.empty() ? "" : " ") + word;
  const Tool* tool = words.empty() ? nullptr : ToolFor(TidyCommandLine(command_line));
  if (tool == nullptr) {
    context.err << "sfquipw2: no such tool\n";
    return tool_status::kRefused;
  }
  const Result<int> status = tool->run(context, ArgumentsOf(words));
  if (!status.ok()) {
    context.out.flush();
    context.err << "sfquipw2 " << tool->word << ": stopped by run-time "
                << DescribeFailure(status.failure()) << "\n";
    return tool_status::kFileProblem;
  }
  if (tool->changes_wall && *status == tool_status::kDone) FollowChange(context);
  return *status;
}

}  // namespace quipwall
