#ifndef QUIPWALL_APP_LOCAL_CONSOLE_H_
#define QUIPWALL_APP_LOCAL_CONSOLE_H_

#include <optional>
#include <string>
#include <string_view>

#include "door/drop_files.h"
#include "door/records.h"
#include "line/linux_serial_kit.h"
#include "platform/linux_dos_files.h"

// Which face the local console shows, decided before the door starts.
namespace quipwall {

/// The set-up record as it stands, read without creating, locking or
/// changing anything; nullopt when there is none to read.
std::optional<ConfigRecord> PeekSetupRecord(const LinuxDosFiles& files);

/// The setting of the caller's line this run may use ("stdio", a device,
/// "socket:N" ...): the line the drop file names (DropFileLineSetting: a
/// DOOR32.SYS's handle judged by what the descriptor is; "stdio" for a
/// file that says local when `standard_input_can_be_caller`), else the one
/// the set-up's port names; nullopt for the set-up, a local visit, a port
/// with no setting, or a door folder without a readable set-up record,
/// unless its drop file or a port setting (QUIPWALL_COMn) puts a caller on
/// the standard streams.
std::optional<std::string> CallerLineSetting(std::string_view tidied_command_line,
                                             LinuxDosFiles& files,
                                             const LinuxSerialKit::Getenv& getenv,
                                             bool standard_input_can_be_caller);

/// What the look before the door found: the setting CallerLineSetting
/// gives, and the drop file it found on the way (open, for the mode to
/// read from its first line), so the run finds and opens it once.
struct CallerLook {
  std::optional<std::string> line;
  FoundDropFile drop_file;
};
CallerLook LookForTheCaller(std::string_view tidied_command_line, LinuxDosFiles& files,
                            const LinuxSerialKit::Getenv& getenv,
                            bool standard_input_can_be_caller);

/// True when this run's caller, on the line CallerLineSetting gave, is
/// connected on the door's standard streams, so the local console must
/// keep off them. The set-up is always the sysop's at the local console,
/// and a local visit has no line (nullopt).
bool CallerOwnsStandardStreams(const std::optional<std::string>& line_setting);

}  // namespace quipwall

#endif  // QUIPWALL_APP_LOCAL_CONSOLE_H_
