/*
 * Turns what the sysop enters at set-up into values fit for the set-up record, and puts the
 * difference between two such records into words. Nothing here keeps state or does I/O. Answers
 * out of range are handled in three ways: clamped to the nearest limit, reported as false for the
 * caller to act on, or turned into 0. A port address that comes back as 0 then fails
 * PortSettingsComplete for any nonzero IRQ.
 */
#include "setup/setup_values.h"

#include <array>

#include "door/records.h"
#include "door/sysop_log.h"
#include "doorkit/text.h"
#include "platform/ascii.h"

namespace quipwall {

namespace {

// The PC's I/O address space: a larger number is no port address at all.
constexpr std::uint32_t kHighestIoAddress = 0xFFFF;

/// One field of the set-up record by its name: a number or a text.
struct NamedField {
  std::string_view name;
  // Each table entry sets exactly one of the two member pointers; FieldValue tests the text and
  // otherwise follows the number unchecked.
  std::int16_t ConfigRecord::*number = nullptr;
  std::string ConfigRecord::*text = nullptr;
};

// The order here is the order of the report, and a field left out changes unreported. The size
// must equal the entries listed: a spare slot would hold two null pointers.
constexpr std::array<NamedField, 19> kNamedFields{{
    {"PostingOff", &ConfigRecord::PostingOff},
    {"CommPort", &ConfigRecord::CommPort},
    {"CommIrq", &ConfigRecord::CommIrq},
    {"SysopSecurity", &ConfigRecord::SysopSecurity},
    {"LinesPerPost", &ConfigRecord::LinesPerPost},
    {"DefaultMessageOn", &ConfigRecord::DefaultMessageOn},
    {"DoorMinutes", &ConfigRecord::DoorMinutes},
    {"SecretAllowed", &ConfigRecord::SecretAllowed},
    {"TelegramsAllowed", &ConfigRecord::TelegramsAllowed},
    {"LocalSoundOn", &ConfigRecord::LocalSoundOn},
    {"ReadLimit", &ConfigRecord::ReadLimit},
    {"InactivityMinutes", &ConfigRecord::InactivityMinutes},
    {"LocalDisplayOn", &ConfigRecord::LocalDisplayOn},
    {"Reserved", &ConfigRecord::Reserved},
    {"SysopName", nullptr, &ConfigRecord::SysopName},
    {"BbsName", nullptr, &ConfigRecord::BbsName},
    {"DisplayPath", nullptr, &ConfigRecord::DisplayPath},
    {"RootPath", nullptr, &ConfigRecord::RootPath},
    {"WorkPath", nullptr, &ConfigRecord::WorkPath},
}};

std::string FieldValue(const NamedField& field, const ConfigRecord& config) {
  if (field.text != nullptr) return LoggedName(config.*(field.text));
  return std::to_string(config.*(field.number));
}

}  // namespace

std::string ConfigChanges(const ConfigRecord& before, const ConfigRecord& after) {
  std::string changes;
  for (const NamedField& field : kNamedFields) {
    const std::string old_value = FieldValue(field, before);
    const std::string new_value = FieldValue(field, after);
    // The logged forms are compared, so texts that LoggedName renders alike count as unchanged.
    if (old_value == new_value) continue;
    if (!changes.empty()) changes += ", ";
    changes.append(field.name).append(" ").append(old_value).append(" -> ").append(new_value);
  }
  return changes.empty() ? std::string("no value changed") : changes;
}

std::int16_t LinesPerPostFor(std::int16_t answer) {
  if (answer < 1) return 1;
  if (answer > kMostLinesPerPost) return kMostLinesPerPost;
  return answer;
}

bool CountInRange(std::int16_t value) { return value >= kLeastCount && value <= kMostCount; }

bool IrqInRange(std::int16_t irq) { return irq >= 0 && irq <= kHighestIrq; }

bool PortSettingsComplete(std::int16_t irq, std::int16_t port) {
  if (irq == 0) return port >= 1 && port <= kHighestPortNumber;
  // Tested against 0, not for being positive, because addresses from 8000 up are stored negative:
  // F000 is -4096.
  return irq >= 1 && irq <= kHighestIrq && port != 0;
}

std::int16_t PortAddressFromHex(std::string_view entry) {
  std::uint32_t value = 0;
  for (char c : entry) {
    const int digit = HexDigitValue(c);
    // "3F8h" gives 3F8 (1016), but "0x3F8" stops at the x and gives 0.
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uint32_t>(digit);
    // Checking after every digit also keeps the multiplication from overflowing on a long entry.
    if (value > kHighestIoAddress) return 0;
  }
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t YesNoValue(std::string_view key) { return key == "N" || key == "n" ? 0 : 1; }

std::string DriveFromAnswer(std::string_view answer) { return std::string(answer.substr(0, 1)); }

std::string StoredPath(std::string_view drive, std::string_view answer,
                       const PathQuestion& question) {
  std::string path = std::string(drive) + ":";
  if (answer.empty()) {
    path += question.default_stored;
  } else {
    // With drive D, "sf\work" becomes "D:\sf\work\", while a lone backslash meets both tests and
    // stays single.
    if (answer.front() != '\\') path += '\\';
    path += answer;
    if (answer.back() != '\\') path += '\\';
  }
  return FitField(path, ConfigRecord::kPathWidth);
}

}  // namespace quipwall
