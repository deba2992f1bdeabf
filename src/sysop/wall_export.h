#ifndef QUIPWALL_SYSOP_WALL_EXPORT_H_
#define QUIPWALL_SYSOP_WALL_EXPORT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/result.h"
#include "sysop/tool_context.h"

// The wall written to files for a web server, a finger daemon or another
// board: by hand (/EXPORT) and after every change (QUIPWALL_EXPORT).
namespace quipwall {

/// The lock every writer of the exports holds from its reading of the
/// board to its last rename, so the last to write wrote the newest wall.
inline constexpr std::string_view kExportLockFileName = "SFQUIPWL.EXL";

/// The files a QUIPWALL_EXPORT value names: the parts between its colons,
/// empty ones dropped.
std::vector<std::string> ExportFilesOf(std::string_view setting);

/// Reads the wall once and writes it to each file of `file_names`, in the
/// format its extension asks for, each whole (a flushed temporary renamed
/// over it), leaving a file that already holds it as it is. Returns a line
/// for each file that could not be written, and for the board when it
/// could not be read; empty when every file holds the wall.
std::vector<std::string> WriteWallExports(DosFiles& files, Clock& clock, std::size_t history_limit,
                                          const std::vector<std::string>& file_names);

/// WriteWallExports for a run of the door after a change of the wall, on
/// the door's own files; each failure goes to the sysop's log and to
/// nobody else.
void ExportAfterChange(Door& door, const std::vector<std::string>& file_names);

/// /EXPORT FILE...: writes the wall to each file, by its extension
/// (.json, .html, .txt, .ans), its name as the sysop typed it.
Result<int> ExportWall(ToolContext& context, const std::vector<std::string>& arguments);

}  // namespace quipwall

#endif  // QUIPWALL_SYSOP_WALL_EXPORT_H_
