#include "sysop/setting_changes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "door/door_files.h"
#include "door/records.h"
#include "doorkit/text.h"
#include "platform/ascii.h"
#include "platform/line_input.h"
#include "setup/setup_values.h"
#include "sysop/tool_door.h"

namespace quipwall {

namespace {

/// How a field's value is given and checked.
enum class SettingKind {
  kCount,         // a whole number from 0 to 32767
  kLinesPerPost,  // a whole number, clamped to 1..30
  kYesNo,         // Y or N (1 or 0)
  kIrq,           // a whole number from 0 to 15
  kPort,          // a port number 1..4 under IRQ 0, else an address in hexadecimal
  kReserved,      // always 0
  kName,          // a text, cut to its field
  kPath,          // "D:\path\", made sure of as the set-up makes sure of it
};

/// One field of the set-up record the sysop may set.
struct Setting {
  std::string_view name;
  SettingKind kind = SettingKind::kCount;
  std::int16_t ConfigRecord::*number = nullptr;
  std::string ConfigRecord::*text = nullptr;
  std::size_t width = 0;
  const PathQuestion* path = nullptr;
};

constexpr Setting Number(std::string_view name, SettingKind kind,
                         std::int16_t ConfigRecord::*field) {
  return Setting{name, kind, field, nullptr, 0, nullptr};
}

constexpr Setting Name(std::string_view name, std::string ConfigRecord::*field, std::size_t width) {
  return Setting{name, SettingKind::kName, nullptr, field, width, nullptr};
}

constexpr Setting Path(std::string_view name, std::string ConfigRecord::*field,
                       const PathQuestion& question) {
  return Setting{name, SettingKind::kPath, nullptr, field, ConfigRecord::kPathWidth, &question};
}

/// Every field of the set-up record but its signature, in the record's
/// order.
constexpr std::array<Setting, 19> kSettings{{
    Number("PostingOff", SettingKind::kYesNo, &ConfigRecord::PostingOff),
    Number("CommPort", SettingKind::kPort, &ConfigRecord::CommPort),
    Number("CommIrq", SettingKind::kIrq, &ConfigRecord::CommIrq),
    Number("SysopSecurity", SettingKind::kCount, &ConfigRecord::SysopSecurity),
    Number("LinesPerPost", SettingKind::kLinesPerPost, &ConfigRecord::LinesPerPost),
    Number("DefaultMessageOn", SettingKind::kYesNo, &ConfigRecord::DefaultMessageOn),
    Number("DoorMinutes", SettingKind::kCount, &ConfigRecord::DoorMinutes),
    Number("SecretAllowed", SettingKind::kYesNo, &ConfigRecord::SecretAllowed),
    Number("TelegramsAllowed", SettingKind::kYesNo, &ConfigRecord::TelegramsAllowed),
    Number("LocalSoundOn", SettingKind::kYesNo, &ConfigRecord::LocalSoundOn),
    Number("ReadLimit", SettingKind::kCount, &ConfigRecord::ReadLimit),
    Number("InactivityMinutes", SettingKind::kCount, &ConfigRecord::InactivityMinutes),
    Number("LocalDisplayOn", SettingKind::kYesNo, &ConfigRecord::LocalDisplayOn),
    Number("Reserved", SettingKind::kReserved, &ConfigRecord::Reserved),
    Name("SysopName", &ConfigRecord::SysopName, ConfigRecord::kSysopNameWidth),
    Name("BbsName", &ConfigRecord::BbsName, ConfigRecord::kPathWidth),
    Path("DisplayPath", &ConfigRecord::DisplayPath, kDisplayPathQuestion),
    Path("RootPath", &ConfigRecord::RootPath, kRootPathQuestion),
    Path("WorkPath", &ConfigRecord::WorkPath, kWorkPathQuestion),
}};

const Setting* SettingNamed(std::string_view name) {
  for (const Setting& setting : kSettings) {
    if (EqualIgnoringAsciiCase(setting.name, name)) return &setting;
  }
  return nullptr;
}

/// One "name=value" of the command line.
struct Change {
  const Setting* setting = nullptr;
  std::string value;
};

/// A field's value as /SET prints it and takes it back.
std::string ValueText(const Setting& setting, const ConfigRecord& config) {
  if (setting.text != nullptr) {
    const std::string& field = config.*(setting.text);
    const std::size_t end = field.find_last_not_of(std::string_view(" \0", 2));
    const std::string text = end == std::string::npos ? std::string() : field.substr(0, end + 1);
    // Given back as printed, a comma or a leading blank would be read as
    // the set-up reads a typed answer: quoted, the text is taken whole.
    const bool needs_quotes = text.find(',') != std::string::npos ||
                              (!text.empty() && (text[0] == ' ' || text[0] == '"'));
    return needs_quotes ? "\"" + text + "\"" : text;
  }
  const std::int16_t value = config.*(setting.number);
  if (setting.kind == SettingKind::kPort && config.CommIrq >= 1 && config.CommIrq <= kHighestIrq) {
    // A port address as the sysop reads it back and would type it.
    return UpperHex(static_cast<std::uint16_t>(value));
  }
  return std::to_string(value);
}

constexpr std::string_view kNotANumber = "is not a whole number from -32768 to 32767";
constexpr std::string_view kRefusedText =
    "is refused as the set-up refuses it (a comma, or text after a quoted part)";

/// A whole number as the set-up reads a typed one; an empty value is none
/// here (the set-up would take it as 0, a script's unset variable).
std::optional<std::int16_t> WholeNumber(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return ParseNumberField(value);
}

std::optional<std::string> ApplyNumber(const Setting& setting, const std::string& value,
                                       ConfigRecord& config, std::string& note) {
  const std::optional<std::int16_t> number = WholeNumber(value);
  if (!number) return std::string(kNotANumber);
  std::int16_t stored = *number;
  if (setting.kind == SettingKind::kIrq && !IrqInRange(stored)) {
    return "must be from 0 to " + std::to_string(kHighestIrq);
  }
  if (setting.kind == SettingKind::kCount && !CountInRange(stored)) {
    return "must be from " + std::to_string(kLeastCount) + " to " + std::to_string(kMostCount);
  }
  if (setting.kind == SettingKind::kLinesPerPost) {
    stored = LinesPerPostFor(stored);
    if (stored != *number) note = "clamped to 1..30 as the set-up clamps it";
  }
  config.*(setting.number) = stored;
  return std::nullopt;
}

std::optional<std::string> ApplyYesNo(const Setting& setting, const std::string& value,
                                      ConfigRecord& config) {
  if (value != "Y" && value != "y" && value != "N" && value != "n" && value != "1" &&
      value != "0") {
    return std::string("is not Y, N, 1 or 0");
  }
  config.*(setting.number) = YesNoValue(value == "0" ? "N" : value);
  return std::nullopt;
}

std::optional<std::string> ApplyName(const Setting& setting, const std::string& value,
                                     ConfigRecord& config, std::string& note) {
  const std::optional<std::string> answer = ParseTextField(value);
  if (!answer) return std::string(kRefusedText);
  if (answer->size() > setting.width) {
    note = "cut to " + std::to_string(setting.width) + " characters, as the set-up cuts it";
  }
  config.*(setting.text) = FitField(*answer, setting.width);
  return std::nullopt;
}

/// A path given as the set-up's prompt "D:" and the answer after it.
std::optional<std::string> ApplyPath(const Setting& setting, const std::string& value,
                                     ConfigRecord& config, std::string& note) {
  const std::size_t colon = value.find(':');
  if (colon > 1) return std::string("must begin with a drive letter and a colon, as C:\\SF\\");
  const std::optional<std::string> answer = ParseTextField(value.substr(colon + 1));
  if (!answer) return std::string(kRefusedText);
  const std::string stored = StoredPath(value.substr(0, colon), *answer, *setting.path);
  // The set-up makes sure of the final backslash, so only a cut can have
  // taken it.
  if (TrimTrailingBlanks(stored).back() != '\\') {
    note = "cut to " + std::to_string(setting.width) + " characters, as the set-up cuts it";
  }
  config.*(setting.text) = stored;
  return std::nullopt;
}

/// Sets one field of `config` from its value, as the set-up would store
/// that answer; the reason when the value is refused. `note` tells of a
/// value the set-up stores changed (clamped or cut).
std::optional<std::string> Apply(const Change& change, ConfigRecord& config, std::string& note) {
  const Setting& setting = *change.setting;
  switch (setting.kind) {
    case SettingKind::kCount:
    case SettingKind::kLinesPerPost:
    case SettingKind::kIrq:
      return ApplyNumber(setting, change.value, config, note);
    case SettingKind::kYesNo:
      return ApplyYesNo(setting, change.value, config);
    case SettingKind::kReserved:
      if (change.value != "0") return std::string("is always 0");
      config.*(setting.number) = 0;
      return std::nullopt;
    case SettingKind::kPort:
      // Read once CommIrq is known: see ApplyPort.
      return std::nullopt;
    case SettingKind::kName:
      return ApplyName(setting, change.value, config, note);
    case SettingKind::kPath:
      return ApplyPath(setting, change.value, config, note);
  }
  return std::nullopt;
}

/// CommPort, read as the set-up reads it under the CommIrq the record
/// will have: a port number under IRQ 0, a hexadecimal address (at most
/// eight characters) under IRQ 1 to 15.
std::optional<std::string> ApplyPort(const std::string& value, ConfigRecord& config) {
  if (config.CommIrq >= 1 && config.CommIrq <= kHighestIrq) {
    if (value.size() > kLongestAddress) return std::string("is too long for a port address");
    config.CommPort = PortAddressFromHex(value);
    return std::nullopt;
  }
  const std::optional<std::int16_t> number = value.empty() ? std::nullopt : ParseNumberField(value);
  if (!number) return std::string("is not a whole number from -32768 to 32767");
  config.CommPort = *number;
  return std::nullopt;
}

/// What is wrong with the port settings the changes leave, as the set-up
/// would ask again; nullopt when they are whole.
std::optional<std::string> PortProblem(const ConfigRecord& config) {
  if (PortSettingsComplete(config.CommIrq, config.CommPort)) return std::nullopt;
  if (config.CommIrq == 0)
    return std::string("with CommIrq 0, CommPort must be a port from 1 to 4");
  return std::string(
      "with CommIrq 1 to 15, CommPort must be the port's address in hexadecimal, "
      "as 3F8, and not 0");
}

/// The changes the arguments ask for, or (in `refusals`) why they cannot
/// be understood.
std::vector<Change> ReadChanges(const std::vector<std::string>& arguments,
                                std::vector<std::string>& refusals) {
  std::vector<Change> changes;
  std::set<const Setting*> named;
  for (const std::string& argument : arguments) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
      refusals.push_back("\"" + argument + "\" is not name=value");
      continue;
    }
    const std::string name = argument.substr(0, equals);
    const Setting* setting = SettingNamed(name);
    if (setting == nullptr) {
      refusals.push_back("\"" + name + "\" is no set-up value (sfquipw2 /SET lists them)");
      continue;
    }
    if (!named.insert(setting).second) {
      refusals.push_back(std::string(setting->name) + " is given twice");
      continue;
    }
    changes.push_back(Change{setting, argument.substr(equals + 1)});
  }
  return changes;
}

/// The changes made to `config`, all or none: the refusals, empty when
/// every change was made.
std::vector<std::string> ApplyAll(const std::vector<Change>& changes, ConfigRecord& config,
                                  std::vector<std::string>& notes) {
  std::vector<std::string> refusals;
  const Change* port = nullptr;
  bool port_settings_changed = false;
  for (const Change& change : changes) {
    std::string note;
    if (std::optional<std::string> refused = Apply(change, config, note)) {
      refusals.push_back(std::string(change.setting->name) + ": \"" + change.value + "\" " +
                         *refused);
    }
    if (change.setting->kind == SettingKind::kPort) port = &change;
    if (change.setting->kind == SettingKind::kPort || change.setting->kind == SettingKind::kIrq) {
      port_settings_changed = true;
    }
    notes.push_back(note);
  }
  if (port != nullptr) {
    if (std::optional<std::string> refused = ApplyPort(port->value, config)) {
      refusals.push_back("CommPort: \"" + port->value + "\" " + *refused);
    }
  }
  if (port_settings_changed && refusals.empty()) {
    if (std::optional<std::string> problem = PortProblem(config)) refusals.push_back(*problem);
  }
  return refusals;
}

void ListSettings(ToolContext& context, const ConfigRecord& config) {
  std::string listing;
  for (const Setting& setting : kSettings) {
    listing += std::string(setting.name) + "=" + ValueText(setting, config) + "\n";
  }
  context.out << ForStandardOutput(listing, context.terminal);
}

}  // namespace

Result<int> ChangeSettings(ToolContext& context, const std::vector<std::string>& arguments) {
  std::vector<std::string> refusals;
  const std::vector<Change> changes = ReadChanges(arguments, refusals);
  const auto refuse = [&context, &refusals] {
    for (const std::string& refusal : refusals) context.err << "sfquipw2 /SET: " << refusal << "\n";
    context.err << "sfquipw2 /SET: nothing was changed\n";
    return tool_status::kRefused;
  };
  if (!refusals.empty()) return refuse();

  ToolDoor tool(context.files, context.clock, context.terminal, context.history_limit);
  if (std::optional<std::string> problem = tool.LoadSetUp()) {
    context.err << "sfquipw2 /SET: " << *problem
                << " (run sfquipw2 /CFG in the door's folder to set the board up)\n";
    return tool_status::kFileProblem;
  }
  Door& door = tool.door();
  std::vector<std::string> notes;
  ConfigRecord before;
  ConfigRecord after;
  const Status updated = tool.Run([&] {
    after = UpdateConfigRecord(door, [&](ConfigRecord& fresh) {
      if (changes.empty()) return false;
      notes.clear();
      before = fresh;
      ConfigRecord changed = fresh;
      refusals = ApplyAll(changes, changed, notes);
      if (!refusals.empty()) return false;
      fresh = changed;
      return true;
    });
  });
  if (!updated.ok()) return Result<int>::Failure(updated.failure());
  if (!refusals.empty()) return refuse();
  if (changes.empty()) {
    ListSettings(context, after);
    return tool_status::kDone;
  }
  std::string report;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Setting& setting = *changes[i].setting;
    report += std::string(setting.name) + "=" + ValueText(setting, after);
    if (!notes[i].empty()) report += " (" + notes[i] + ")";
    report += "\n";
  }
  context.out << ForStandardOutput(report, context.terminal);
  tool.LogChange(context.log_setting, context.process_id,
                 "set-up changed by /SET: " + ConfigChanges(before, after));
  return tool_status::kDone;
}

}  // namespace quipwall
