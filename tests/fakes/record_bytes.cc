#include "fakes/record_bytes.h"

#include <stdexcept>

namespace quipwall::testing {

std::string SignatureBytes() { return std::string("SFQPW") + '\x02'; }

std::string Int16Bytes(std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  return BytePair(static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8));
}

std::string BytePair(std::uint8_t low, std::uint8_t high) {
  return std::string{static_cast<char>(low), static_cast<char>(high)};
}

std::string FixedText(std::string_view text, std::size_t width, char fill) {
  std::string field(text.substr(0, width));
  field.resize(width, fill);
  return field;
}

SetupFields ZeroSetupFields() {
  SetupFields fields;
  fields.comm_port = 0;
  fields.sysop_security = 0;
  fields.lines_per_post = 0;
  fields.secret_allowed = 0;
  fields.telegrams_allowed = 0;
  fields.read_limit = 0;
  fields.inactivity_minutes = 0;
  fields.local_display_on = 0;
  fields.sysop_name.clear();
  fields.bbs_name.clear();
  fields.display_path.clear();
  fields.root_path.clear();
  fields.work_path.clear();
  fields.text_fill = '\0';
  return fields;
}

std::string SetupRecordBytes(const SetupFields& fields) {
  std::string bytes = FixedText(fields.signature, 6, '\0');
  for (std::int16_t value :
       {fields.posting_off, fields.comm_port, fields.comm_irq, fields.sysop_security,
        fields.lines_per_post, fields.default_message_on, fields.door_minutes,
        fields.secret_allowed, fields.telegrams_allowed, fields.local_sound_on, fields.read_limit,
        fields.inactivity_minutes, fields.local_display_on, fields.reserved}) {
    bytes += Int16Bytes(value);
  }
  bytes += FixedText(fields.sysop_name, 30, fields.text_fill);
  bytes += FixedText(fields.bbs_name, 60, fields.text_fill);
  bytes += FixedText(fields.display_path, 60, fields.text_fill);
  bytes += FixedText(fields.root_path, 60, fields.text_fill);
  bytes += FixedText(fields.work_path, 60, fields.text_fill);
  if (bytes.size() != 304) throw std::logic_error("set-up record is not 304 bytes");
  return bytes;
}

std::string PostRecordBytes(std::int16_t author_shown, std::int16_t times_read,
                            std::string_view author_name) {
  return SignatureBytes() + Int16Bytes(author_shown) + Int16Bytes(times_read) +
         FixedText(author_name, 30);
}

std::string FreshPostRecordBytes() {
  return SignatureBytes() + Int16Bytes(0) + Int16Bytes(-1) + std::string(30, '\0');
}

std::optional<PostFields> DecodePostRecord(std::string_view bytes) {
  if (bytes.size() != 40 || bytes.substr(0, 6) != SignatureBytes()) return std::nullopt;
  return PostFields{Int16At(bytes, 6), Int16At(bytes, 8), std::string(bytes.substr(10, 30))};
}

std::int16_t Int16At(std::string_view bytes, std::size_t offset) {
  if (offset + 2 > bytes.size()) throw std::out_of_range("int16 past the end of the bytes");
  const auto low = static_cast<std::uint8_t>(bytes[offset]);
  const auto high = static_cast<std::uint8_t>(bytes[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

std::string CrLfText(const std::vector<std::string>& lines) { return Joined(lines, "\r\n"); }

std::string Joined(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(line_end);
  return text;
}

std::vector<std::string> NumberedLines(int count, std::string_view prefix) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(std::string(prefix) + std::to_string(i));
  return lines;
}

std::string UserPointerRecord(std::string_view name) {
  return UserPointerRecord(static_cast<int>(name.size()), name, '\0');
}

std::string UserPointerRecord(int length_byte, std::string_view name, char fill) {
  return std::string(1, static_cast<char>(length_byte)) + FixedText(name, 30, fill);
}

std::string DropFileBytes(const DropFileFields& fields) {
  return CrLfText({"1", fields.caller_name, "x", "x", fields.speed, fields.port,
                   fields.minutes_left, "x", "x", fields.ansi, fields.security});
}

}  // namespace quipwall::testing
