/*
 * Brings the raw command line into the one form that other code compares with its upper-case
 * words.
 */
#include "door/command_line.h"

#include "platform/ascii.h"

namespace quipwall {

std::string TidyCommandLine(std::string_view raw) {
  const std::size_t first = raw.find_first_not_of(' ');
  // A line of blanks counts as empty, hence as a local visit; substr would throw on npos.
  if (first == std::string_view::npos) return std::string();
  return AsciiUpper(raw.substr(first));
}

bool IsLocalCommandLine(std::string_view tidied_command_line) {
  return tidied_command_line.empty() || tidied_command_line == "LOCAL";
}

}  // namespace quipwall
