#include "app/local_console.h"

#include <string>

#include "app/modes.h"
#include "door/command_line.h"

namespace quipwall {

std::optional<ConfigRecord> PeekSetupRecord(const LinuxDosFiles& files) {
  const std::optional<std::string> bytes = files.PeekFile(kConfigFileName, ConfigRecord::kSize);
  if (!bytes) return std::nullopt;
  return ConfigRecord::Decode(*bytes);
}

bool CallerOwnsStandardStreams(std::string_view tidied_command_line, const LinuxDosFiles& files,
                               const LinuxSerialKit::Getenv& getenv) {
  const RunMode mode = ChooseMode(tidied_command_line);
  if (mode == RunMode::kSetup) return false;
  if (mode == RunMode::kVisit && IsLocalCommandLine(tidied_command_line)) return false;
  const std::optional<ConfigRecord> setup = PeekSetupRecord(files);
  if (!setup) return false;
  const std::optional<std::string> device = LinuxSerialKit::DeviceFor(setup->CommPort, getenv);
  return device && LinuxSerialKit::OnStandardStreams(*device);
}

}  // namespace quipwall
