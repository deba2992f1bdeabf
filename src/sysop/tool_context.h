#ifndef QUIPWALL_SYSOP_TOOL_CONTEXT_H_
#define QUIPWALL_SYSOP_TOOL_CONTEXT_H_

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "door/post_history.h"
#include "platform/clock.h"
#include "platform/dos_files.h"

// What the sysop's tools run on, and the exit statuses they end with.
namespace quipwall {

/// Exit statuses of the tools.
namespace tool_status {
constexpr int kDone = 0;
/// The board's files: missing, damaged, or a file operation that failed.
constexpr int kFileProblem = 1;
/// The command line: a tool's arguments it refuses.
constexpr int kRefused = 2;
}  // namespace tool_status

/// What a tool runs on and writes to.
struct ToolContext {
  DosFiles& files;
  Clock& clock;
  std::ostream& out;
  std::ostream& err;
  /// True when `out` is a terminal: colour macros become ANSI colours and
  /// bytes that would act on a terminal are shown as their glyphs.
  bool terminal = false;
  /// How many replaced posts the history keeps (QUIPWALL_HISTORY).
  std::size_t history_limit = kDefaultHistoryLimit;
  /// The exports a change of the wall rewrites (QUIPWALL_EXPORT).
  std::vector<std::string> export_files;
  /// The log's setting (QUIPWALL_LOG) and the process its lines name: a
  /// tool that changes the board logs the change as the door logs its own.
  std::optional<std::string> log_setting{};
  long process_id = 0;
};

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_TOOL_CONTEXT_H_
