/*
 * Tells what this process's descriptors are, and whether standard error reaches the same place as
 * the caller's line, by comparing stat results. A line setting is tried as "stdio", then as a
 * numbered descriptor, and last as a path. Nothing is cached, so an answer holds only until a
 * descriptor is closed or replaced.
 */
#include "platform/process.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace quipwall {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  // A terminal opened twice, or through another name, is one device.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  // Inode numbers repeat across file systems, so the device must match too.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool DescriptorIs(int fd, const struct stat& file) {
  struct stat info {};
  return fstat(fd, &info) == 0 && SameFile(info, file);
}

/// The descriptor N of a "kind:N" setting; -1 for any other text.
int SettingDescriptor(std::string_view setting) {
  const std::size_t colon = setting.find(':');
  // A leading slash marks a path, so "/dev/x:3" is not taken for descriptor 3.
  if (colon == std::string_view::npos || colon == 0 || setting.front() == '/') return -1;
  const std::string_view digits = setting.substr(colon + 1);
  int fd = -1;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, fd);
  // The whole rest must be a number: "fd:3x" stops before the end, and "fd:-2" parses but is
  // negative.
  if (digits.empty() || error != std::errc() || stop != end || fd < 0) return -1;
  return fd;
}

// The character devices of pseudo-terminals' far sides: /dev/pts/N
// (majors 136 to 143) and the old BSD-style /dev/ttyp0 ones (major 3).
bool IsPseudoTerminalDevice(dev_t device) {
  const unsigned int number = major(device);
  return (number >= 136 && number <= 143) || number == 3;
}

}  // namespace

long ProcessId() { return static_cast<long>(getpid()); }

bool StandardErrorIsCallerLine(std::string_view line_setting) {
  struct stat error_stream {};
  if (fstat(STDERR_FILENO, &error_stream) != 0) return false;
  if (line_setting == "stdio") {
    // One match is enough, since input and output may be different files, such as two pipes.
    return DescriptorIs(STDIN_FILENO, error_stream) || DescriptorIs(STDOUT_FILENO, error_stream);
  }
  if (const int fd = SettingDescriptor(line_setting); fd >= 0) {
    return fd == STDERR_FILENO || DescriptorIs(fd, error_stream);
  }
  struct stat device {};
  // Text like "fd:x" also ends up here and is tried as a path. The copy supplies the terminating
  // zero stat needs.
  return !line_setting.empty() && stat(std::string(line_setting).c_str(), &device) == 0 &&
         SameFile(device, error_stream);
}

DescriptorKind DescriptorKindOf(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return DescriptorKind::kNotOpen;
  if (S_ISSOCK(info.st_mode)) return DescriptorKind::kSocket;
  if (S_ISFIFO(info.st_mode)) return DescriptorKind::kPipe;
  // /dev/null is a character device as well; isatty keeps it out, so it ends as kOther.
  if (S_ISCHR(info.st_mode) && isatty(fd) == 1) {
    return IsPseudoTerminalDevice(info.st_rdev) ? DescriptorKind::kPseudoTerminal
                                                : DescriptorKind::kTerminal;
  }
  return DescriptorKind::kOther;
}

bool StandardInputCanBeCaller() {
  const DescriptorKind kind = DescriptorKindOf(STDIN_FILENO);
  return kind == DescriptorKind::kSocket || kind == DescriptorKind::kPipe ||
         kind == DescriptorKind::kPseudoTerminal;
}

}  // namespace quipwall
