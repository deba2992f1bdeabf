#ifndef QUIPWALL_SYSOP_SYSOP_TOOLS_H_
#define QUIPWALL_SYSOP_SYSOP_TOOLS_H_

#include <string>
#include <string_view>
#include <vector>

#include "sysop/tool_context.h"

// The sysop's tools at a shell: /SHOW, /HISTORY, /RESTORE, /SET and
// /EXPORT. Each works on the door's files in the current folder, as the
// set-up does, writes plain text to standard output (or, /EXPORT, to the
// files it names) and its complaints to standard error, and ends with an
// exit status a script can test. None opens a caller's line or draws on a
// screen.
namespace quipwall {

/// True when a tidied command line names one of the tools: its first word
/// is /SHOW, /HISTORY, /RESTORE, /SET or /EXPORT.
bool IsSysopToolCommandLine(std::string_view tidied_command_line);

/// Runs the tool that `words` (the program's arguments, as the shell split
/// them) name, and returns its exit status (tool_status).
int RunSysopTool(ToolContext& context, const std::vector<std::string>& words);

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_SYSOP_TOOLS_H_
