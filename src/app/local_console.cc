#include "app/local_console.h"

#include <memory>
#include <string>

#include "app/modes.h"
#include "door/command_line.h"
#include "door/drop_files.h"
#include "doorkit/text.h"

namespace quipwall {

namespace {

/// The line `drop_file` names, when it is a DOOR32.SYS that names one,
/// judged as the serial kit will judge it; read without traps, before the
/// door runs, so any failure here is left for the door's own reading to
/// report.
std::optional<std::string> Door32Line(DosFiles& files, std::string_view drop_file,
                                      bool standard_input_can_be_caller) {
  if (DropFileFormatOf(drop_file) != DropFileFormat::kDoor32) return std::nullopt;
  Result<std::unique_ptr<TextReader>> opened = files.OpenTextReader(drop_file);
  if (!opened.ok()) return std::nullopt;
  TextReader& reader = *opened.value();
  const Result<std::optional<std::string>> comm_type = reader.NextLine();
  if (!comm_type.ok() || !comm_type.value()) return std::nullopt;
  const Result<std::optional<std::string>> handle = reader.NextLine();
  std::optional<std::string_view> handle_line;
  if (handle.ok() && handle.value()) handle_line = *handle.value();
  const std::optional<std::string> line =
      Door32LineSetting(*comm_type.value(), handle_line, standard_input_can_be_caller);
  if (!line) return std::nullopt;
  return LinuxSerialKit::ResolvedLine(*line);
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
  const RunMode mode = ChooseMode(tidied_command_line);
  if (mode == RunMode::kSetup) return std::nullopt;
  if (mode == RunMode::kVisit && IsLocalCommandLine(tidied_command_line)) return std::nullopt;
  const std::optional<ConfigRecord> setup = PeekSetupRecord(files);
  if (!setup) return std::nullopt;
  const std::string drop_file = mode == RunMode::kVisit
                                    ? std::string(tidied_command_line)
                                    : LogonDropFilePath(files, TrimTrailingBlanks(setup->RootPath));
  if (std::optional<std::string> line =
          Door32Line(files, drop_file, standard_input_can_be_caller)) {
    return line;
  }
  return LinuxSerialKit::DeviceFor(setup->CommPort, getenv);
}

bool CallerOwnsStandardStreams(const std::optional<std::string>& line_setting) {
  return line_setting && LinuxSerialKit::OnStandardStreams(*line_setting);
}

}  // namespace quipwall
