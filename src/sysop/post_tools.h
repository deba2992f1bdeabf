#ifndef QUIPWALL_SYSOP_POST_TOOLS_H_
#define QUIPWALL_SYSOP_POST_TOOLS_H_

#include <string>
#include <vector>

#include "platform/result.h"
#include "sysop/tool_context.h"

// The sysop's tools for the post and the posts it replaced. Each returns
// its exit status, or the run-time failure of a file operation that
// stopped it.
namespace quipwall {

/// /SHOW: the live post as a plain caller's logon display shows it now
/// (the default message or the no-message notice when there is none to
/// show), then how often it was shown, whether it has expired and who
/// wrote it. Counts nothing and changes no file.
Result<int> ShowLivePost(ToolContext& context, const std::vector<std::string>& arguments);

/// /HISTORY: one line for each kept post, newest first: its number (1 the
/// oldest kept), when
/// it was replaced, its author (a secret one's too), whether it was
/// secret, how often it was shown, its first line. /HISTORY n: kept post n
/// whole, as the logon display would show it live.
Result<int> ShowHistory(ToolContext& context, const std::vector<std::string>& arguments);

/// /RESTORE n: kept post n becomes the live post again (its text byte for
/// byte, its author and secrecy, not yet shown), and the post it replaces
/// goes into the history in its place, all under the post record's lock.
Result<int> RestoreKeptPost(ToolContext& context, const std::vector<std::string>& arguments);

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_POST_TOOLS_H_
