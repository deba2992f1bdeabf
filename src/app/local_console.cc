#include "app/local_console.h"

#include <cstdint>
#include <memory>
#include <string>

#include "app/modes.h"
#include "door/command_line.h"
#include "door/drop_files.h"
#include "doorkit/text.h"

namespace quipwall {

namespace {

/// The descriptor `drop_file` hands the caller's line over on, when it is a
/// DOOR32.SYS that does; read without traps, before the door runs, so any
/// failure here is left for the door's own reading to report.
std::optional<std::int32_t> HandedOverDescriptor(DosFiles& files, std::string_view drop_file) {
  if (DropFileFormatOf(drop_file) != DropFileFormat::kDoor32) return std::nullopt;
  Result<std::unique_ptr<TextReader>> opened = files.OpenTextReader(drop_file);
  if (!opened.ok()) return std::nullopt;
  TextReader& reader = *opened.value();
  const Result<std::optional<std::string>> comm_type = reader.NextLine();
  if (!comm_type.ok() || !comm_type.value()) return std::nullopt;
  const Result<std::optional<std::string>> handle = reader.NextLine();
  std::optional<std::string_view> handle_line;
  if (handle.ok() && handle.value()) handle_line = *handle.value();
  return Door32Handle(*comm_type.value(), handle_line);
}

/// A folder not set up names no port, yet a board that launches the door
/// on its standard streams has said so for one: those streams are then the
/// caller's, and none of the door's own output may go there.
std::optional<std::string> StandardStreamsPortSetting(const LinuxSerialKit::Getenv& getenv) {
  constexpr int kHighestComPort = 4;
  for (int port = 1; port <= kHighestComPort; ++port) {
    const std::optional<std::string> setting = LinuxSerialKit::DeviceFor(port, getenv);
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
                                             const LinuxSerialKit::Getenv& getenv) {
  const RunMode mode = ChooseMode(tidied_command_line);
  if (mode == RunMode::kSetup) return std::nullopt;
  if (mode == RunMode::kVisit && IsLocalCommandLine(tidied_command_line)) return std::nullopt;
  const std::optional<ConfigRecord> setup = PeekSetupRecord(files);
  if (!setup) return StandardStreamsPortSetting(getenv);
  const std::string drop_file = mode == RunMode::kVisit
                                    ? std::string(tidied_command_line)
                                    : LogonDropFilePath(files, TrimTrailingBlanks(setup->RootPath));
  if (const std::optional<std::int32_t> fd = HandedOverDescriptor(files, drop_file)) {
    return "fd:" + std::to_string(*fd);
  }
  return LinuxSerialKit::DeviceFor(setup->CommPort, getenv);
}

bool CallerOwnsStandardStreams(const std::optional<std::string>& line_setting) {
  return line_setting && LinuxSerialKit::OnStandardStreams(*line_setting);
}

}  // namespace quipwall
