/*
 * Writes the wall to the files a sysop names, from the command line or after a change, and gathers
 * what went wrong as lines of text. Both ways end in WriteWallExports, which sorts out names of no
 * known format, takes the export lock, reads the wall once and renders it for each remaining name.
 * A failure with one file adds a line and the others still go ahead, while a failed lock or board
 * read stops the whole export. The callers differ in where the lines go: the door's log or
 * standard error.
 */
#include "sysop/wall_export.h"

#include <memory>
#include <optional>

#include "platform/result.h"
#include "sysop/tool_door.h"
#include "sysop/wall_formats.h"
#include "sysop/wall_reading.h"

namespace quipwall {

namespace {

constexpr std::string_view kExtensions = ".json, .html, .txt or .ans";

std::string NotWritten(DosFiles& files, std::string_view name, const RunTimeFailure& failure) {
  return files.HostPathText(name) + " not written: run-time error " +
         RunTimeErrorText(failure.code) + (failure.reason.empty() ? "" : ": " + failure.reason);
}

/// Writes `bytes` to `name` unless it holds them already. Under the export
/// lock, so a temporary found beside it is a killed writer's.
Status WriteIfChanged(DosFiles& files, std::string_view name, const std::string& bytes) {
  // A failed sweep ends the attempt here, before the file itself is touched.
  if (Status swept = files.RemoveLeftoverTemporaries(name); !swept.ok()) return swept;
  // The one byte more shows up a longer file: with 100 bytes to write, an old file of 150 that
  // begins with the same 100 reads as 101 and so differs. A failed read is not reported; it only
  // means the file is replaced.
  const Result<std::optional<std::string>> old = files.ReadFileUpTo(name, bytes.size() + 1);
  if (old.ok() && old->has_value() && **old == bytes) return Ok();
  return files.ReplaceFile(name, bytes);
}

// Looks at names alone and touches no file, so it can run before the lock is taken.
std::vector<std::string> UnknownFormats(const std::vector<std::string>& file_names) {
  std::vector<std::string> problems;
  for (const std::string& name : file_names) {
    if (!FormatForFileName(name)) {
      problems.push_back(name + " not written: its name ends in none of " +
                         std::string(kExtensions));
    }
  }
  return problems;
}

}  // namespace

std::vector<std::string> ExportFilesOf(std::string_view setting) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // "a.txt::b.ans" (12 characters) gives a.txt from 0 to 5, drops the empty part at 6, gives b.ans
  // from 7 to 12 and stops with start at 13. An empty setting goes round once and gives no names.
  while (start <= setting.size()) {
    const std::size_t colon = std::min(setting.find(':', start), setting.size());
    if (colon > start) names.emplace_back(setting.substr(start, colon - start));
    start = colon + 1;
  }
  return names;
}

namespace {

/// Under the export lock: reads the wall and writes each file that names a
/// format, adding a line to `problems` for each one not written and for a
/// folder that holds no set-up board; the failure when the lock or the
/// board's files could not be used.
Status WriteUnderExportLock(DosFiles& files, Clock& clock, std::size_t history_limit,
                            const std::vector<std::string>& file_names,
                            std::vector<std::string>& problems) {
  // The lock file's handle lives to the end of this function, so the reading and all the writes
  // below happen under one lock.
  Result<std::unique_ptr<RecordFile>> lock_file = files.OpenRecordFile(kExportLockFileName);
  if (!lock_file.ok()) return Status::Failure(lock_file.failure());
  if (Status locked = (*lock_file)->Lock(); !locked.ok()) return locked;
  std::string board_problem;
  const Result<std::optional<Wall>> wall = ReadWall(files, clock, history_limit, board_problem);
  if (!wall.ok()) return Status::Failure(wall.failure());
  // No wall, but no failure either: the reason is already in `problems`, and returning a failure
  // would make the caller add a second line.
  if (!*wall) {
    problems.push_back("the wall was not exported: " + board_problem);
    return Ok();
  }
  for (const std::string& name : file_names) {
    const std::optional<WallFormat> format = FormatForFileName(name);
    // UnknownFormats has already given this name its line.
    if (!format) continue;
    if (const Status written = WriteIfChanged(files, name, WallIn(*format, **wall));
        !written.ok()) {
      problems.push_back(NotWritten(files, name, written.failure()));
    }
  }
  return Ok();
}

}  // namespace

std::vector<std::string> WriteWallExports(DosFiles& files, Clock& clock, std::size_t history_limit,
                                          const std::vector<std::string>& file_names) {
  std::vector<std::string> problems = UnknownFormats(file_names);
  // Also true for an empty list (0 == 0): with nothing to write, neither the lock file nor the
  // board is opened.
  if (problems.size() == file_names.size()) return problems;
  if (const Status written =
          WriteUnderExportLock(files, clock, history_limit, file_names, problems);
      !written.ok()) {
    problems.push_back("the wall was not exported: " + DescribeFailure(written.failure()));
  }
  return problems;
}

void ExportAfterChange(Door& door, const std::vector<std::string>& file_names) {
  Platform& platform = door.kit.platform;
  for (const std::string& problem :
       WriteWallExports(platform.files, platform.clock, door.history_limit, file_names)) {
    door.log.Write("export: " + problem);
  }
}

Result<int> ExportWall(ToolContext& context, const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    context.err << "sfquipw2 /EXPORT: which files? (their names end in " << kExtensions << ")\n";
    return tool_status::kRefused;
  }
  // One bad name refuses the whole command: "wall.txt wall.pdf" writes neither file.
  // WriteWallExports by itself would skip wall.pdf and write wall.txt.
  if (const std::vector<std::string> unknown = UnknownFormats(arguments); !unknown.empty()) {
    for (const std::string& problem : unknown)
      context.err << "sfquipw2 /EXPORT: " << problem << "\n";
    return tool_status::kRefused;
  }
  const std::vector<std::string> problems =
      WriteWallExports(context.files, context.clock, context.history_limit, arguments);
  for (const std::string& problem : problems) {
    context.err << "sfquipw2 /EXPORT: " << ForStandardOutput(problem, context.terminal) << "\n";
  }
  // One problem is enough for the failing status, even when other files were written.
  return problems.empty() ? tool_status::kDone : tool_status::kFileProblem;
}

}  // namespace quipwall
