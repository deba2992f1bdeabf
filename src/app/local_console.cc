#include "app/local_console.h"

#include <string>

#include "app/modes.h"
#include "door/command_line.h"

namespace quipwall {

namespace {

constexpr std::string_view kCallerOwnsStdio = "stdio";

}  // namespace

std::optional<ConfigRecord> PeekSetupRecord(const LinuxDosFiles& files) {
  const std::optional<std::string> bytes = files.PeekFile(kConfigFileName, ConfigRecord::kSize);
  if (!bytes) return std::nullopt;
  return ConfigRecord::Decode(*bytes);
}

std::optional<std::string> CallerLineSetting(std::string_view tidied_command_line,
                                             const LinuxDosFiles& files,
                                             const LinuxSerialKit::Getenv& getenv) {
  const RunMode mode = ChooseMode(tidied_command_line);
  if (mode == RunMode::kSetup) return std::nullopt;
  if (mode == RunMode::kVisit && IsLocalCommandLine(tidied_command_line)) return std::nullopt;
  const std::optional<ConfigRecord> setup = PeekSetupRecord(files);
  if (!setup) return std::nullopt;
  return LinuxSerialKit::DeviceFor(setup->CommPort, getenv);
}

bool CallerOwnsStandardStreams(std::string_view tidied_command_line, const LinuxDosFiles& files,
                               const LinuxSerialKit::Getenv& getenv) {
  const std::optional<std::string> device = CallerLineSetting(tidied_command_line, files, getenv);
  return device && *device == kCallerOwnsStdio;
}

}  // namespace quipwall
