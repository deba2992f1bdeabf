#include "app/local_console.h"

#include <string>
#include <utility>

#include "app/modes.h"
#include "door/command_line.h"
#include "door/drop_files.h"
#include "doorkit/text.h"

namespace quipwall {

namespace {

/// A folder not set up names no port, yet a board that launches the door
/// on its standard streams has said so for one: those streams are then the
/// caller's, and none of the door's own output may go there.
std::optional<std::string> StandardStreamsPortSetting(const LinuxSerialKit::Getenv& getenv) {
  constexpr int kHighestComPort = 4;
  for (int port = 1; port <= kHighestComPort; ++port) {
    std::optional<std::string> setting = LinuxSerialKit::DeviceFor(port, getenv);
    if (setting && LinuxSerialKit::OnStandardStreams(*setting)) return setting;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ConfigRecord> PeekSetupRecord(const LinuxDosFiles& files) {
  const std::optional<std::string> bytes = files.PeekFile(kConfigFileName, ConfigRecord::kSize);
  if (!bytes) return std::nullopt;
  return ConfigRecord::Decode(*bytes);
}

std::optional<std::string> CallerLineSetting(std::string_view tidied_command_line,
                                             LinuxDosFiles& files,
                                             const LinuxSerialKit::Getenv& getenv,
                                             bool standard_input_can_be_caller) {
  return LookForTheCaller(tidied_command_line, files, getenv, standard_input_can_be_caller).line;
}

CallerLook LookForTheCaller(std::string_view tidied_command_line, LinuxDosFiles& files,
                            const LinuxSerialKit::Getenv& getenv,
                            bool standard_input_can_be_caller) {
  const RunMode mode = ChooseMode(tidied_command_line);
  if (mode == RunMode::kSetup) return {};
  if (mode == RunMode::kVisit && IsLocalCommandLine(tidied_command_line)) return {};
  const std::optional<ConfigRecord> setup = PeekSetupRecord(files);
  if (!setup) {
    // The visit's drop file still says where its caller is, so the door's
    // own report of the missing set-up stays off the caller's line.
    if (mode == RunMode::kVisit) {
      DropFileLook look = LookAtDropFile(files, {std::string(tidied_command_line), nullptr},
                                         standard_input_can_be_caller);
      if (look.line) return {LinuxSerialKit::ResolvedLine(*look.line), std::move(look.file)};
    }
    return {StandardStreamsPortSetting(getenv), {}};
  }
  FoundDropFile found = mode == RunMode::kVisit
                            ? FoundDropFile{std::string(tidied_command_line), nullptr}
                            : FindLogonDropFile(files, TrimTrailingBlanks(setup->RootPath));
  DropFileLook look = LookAtDropFile(files, std::move(found), standard_input_can_be_caller);
  if (look.line) return {LinuxSerialKit::ResolvedLine(*look.line), std::move(look.file)};
  return {LinuxSerialKit::DeviceFor(setup->CommPort, getenv), std::move(look.file)};
}

bool CallerOwnsStandardStreams(const std::optional<std::string>& line_setting) {
  return line_setting && LinuxSerialKit::OnStandardStreams(*line_setting);
}

}  // namespace quipwall
