#ifndef QUIPWALL_DOOR_SYSOP_LOG_H_
#define QUIPWALL_DOOR_SYSOP_LOG_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doorkit/door_kit.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/result.h"

// What the sysop is told of a run, apart from the local screen: a line in
// the log for each thing that happened, and, when the run ends on an
// error, one line for standard error.
namespace quipwall {

class SysopLog {
 public:
  /// The log in the door's folder, unless the setting names another file.
  static constexpr std::string_view kDefaultPath = "SFQUIPWL.LOG";
  /// The setting that turns the log off, in any case.
  static constexpr std::string_view kOffSetting = "off";

  SysopLog(DosFiles& files, Clock& clock) : files_(files), clock_(clock) {}

  /// Turns the log on as `setting` says: unset or empty, SFQUIPWL.LOG in
  /// the door's folder; "off" in any case, no log; anything else, the path
  /// of the log (relative to the door's folder unless it starts with a
  /// separator). Each line names `process_id`. Until this is called the
  /// log is off, and an ending error reaches standard error all the same.
  void Configure(const std::optional<std::string>& setting, long process_id);

  /// The log's path as the file layer takes it; empty while the log is off.
  const std::string& path() const { return path_; }

  /// Appends "yyyy-mm-dd hh:mm:ss sfquipw2[pid]: " and `event` as one
  /// line, `event` through EscapeControlBytes, so that one event is always
  /// one whole line. A line that cannot be written is
  /// lost and the run goes on; the first such failure is kept for Report.
  void Write(std::string_view event);

  /// Writes `error` to the log and keeps it as the error the run ends on,
  /// unless ClearEndingError comes first.
  void NoteEndingError(std::string error);
  /// Writes `warning` to the log and keeps it for Report: something the
  /// sysop must mend, on which the run goes on.
  void NoteWarning(std::string warning);
  /// As NoteEndingError, without the log line: for a run in a folder that
  /// is no door's, where the log would be a stray file.
  void NoteEndingErrorUnlogged(std::string error) { ending_error_ = std::move(error); }
  /// The run goes on after all (a trap that retried): no ending error.
  void ClearEndingError() { ending_error_.reset(); }
  /// True when the run ends on an error noted here.
  bool EndedOnError() const { return ending_error_.has_value(); }

  /// What standard error gets once the run is over, each line "sfquipw2: "
  /// and ended by a line feed: the error the run ended on, then the log's
  /// own trouble, if any, and the warnings; empty when there is none.
  std::string Report() const;

 private:
  DosFiles& files_;
  Clock& clock_;
  std::string path_;
  long process_id_ = 0;
  std::optional<std::string> ending_error_;
  std::vector<std::string> warnings_;
  std::optional<RunTimeFailure> write_failure_;
};

/// `text` with each control byte (0..31, 127, and 128..159, the control
/// codes of 8-bit terminals) written "\xHH" (upper-case hex): the log's
/// escaping, also for what the sysop's tools print to a pipe.
std::string EscapeControlBytes(std::string_view text);

/// A caller's name for the log: the field's trailing blanks (or the NULs
/// of a name never set) dropped, in double quotes, and within them a
/// double quote written \" and a backslash \\ (so every backslash there
/// starts an escape) and each control byte "\xHH".
std::string LoggedName(std::string_view name_field);

/// Where the caller is, for the log: "at the local keyboard" (port 0);
/// else the line the serial kit names, "on stdio, cp437"; where it names
/// none, "on COM1" (COM1..COM4) or "on port 2A0" for any other address.
std::string LoggedPlace(const DoorState& state, std::string_view line_name = {});

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_SYSOP_LOG_H_
