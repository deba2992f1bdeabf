#ifndef QUIPWALL_DOOR_COMMAND_LINE_H_
#define QUIPWALL_DOOR_COMMAND_LINE_H_

#include <string>
#include <string_view>

// The command line as the door reads it: the modes choose by it, and a
// visit learns from it where its caller is.
namespace quipwall {

/// The command line as the modes compare it: leading blanks removed, the
/// letters a..z upper-cased, trailing blanks kept.
std::string TidyCommandLine(std::string_view raw);

/// True when a tidied command line starts a visit for a caller at the
/// local keyboard ("LOCAL" or empty).
bool IsLocalCommandLine(std::string_view tidied_command_line);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_COMMAND_LINE_H_
