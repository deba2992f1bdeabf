/*
 * Turns the text of a mountinfo table into Mount records and answers questions about them.
 * ParseMountInfo cuts the text into lines, each line is split into fields and then unescaped, and
 * a line too short to be a mount is left out. MountHolding searches the resulting list, whose
 * order matters when two mounts share a mount point. HasMountOption works on a comma-separated
 * option string such as a record carries. Nothing is kept between calls.
 */
#include "platform/mount_table.h"

#include <cstddef>

namespace quipwall {

namespace {

/// The text with the kernel's octal escapes ("\040" for a blank, "\011",
/// "\012", "\134" for a backslash) turned back into bytes.
std::string Unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    // A backslash without three octal digits after it is copied as it stands. For "\040" the value
    // is 0 * 64 + 4 * 8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      text += static_cast<char>(value);
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

/// The line's fields, split at blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) fields.push_back(line.substr(at, stop - at));
    at = stop;
  }
  return fields;
}

/// The mount of one line: "id parent major:minor root mount-point options
/// [optional fields...] - type source super-options".
std::optional<Mount> ParseLine(std::string_view line) {
  constexpr std::size_t kFixedFields = 6;
  // Splitting has to come before unescaping: a blank inside a path is still "\040" here, so it
  // cannot break the field in two.
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < kFixedFields) return std::nullopt;
  // The search starts after the six fixed fields, so a "-" among those is not taken for the
  // separator, and there may be no optional fields at all.
  std::size_t separator = kFixedFields;
  while (separator < fields.size() && fields[separator] != "-") ++separator;
  // The type and the source follow the separator; old kernels may leave
  // out the super options.
  if (separator + 2 >= fields.size()) return std::nullopt;
  Mount mount;
  mount.device = std::string(fields[2]);
  mount.root = Unescaped(fields[3]);
  mount.mount_point = Unescaped(fields[4]);
  mount.mount_options = std::string(fields[5]);
  mount.type = Unescaped(fields[separator + 1]);
  mount.source = Unescaped(fields[separator + 2]);
  if (separator + 3 < fields.size()) mount.super_options = std::string(fields[separator + 3]);
  return mount;
}

/// True when `mount_point` is `path` or a folder above it.
bool Covers(std::string_view mount_point, std::string_view path) {
  // The general test below would look for a '/' at index 1, which "/home" does not have.
  if (mount_point == "/") return !path.empty() && path.front() == '/';
  if (path.substr(0, mount_point.size()) != mount_point) return false;
  // The match must end at a component boundary: "/mnt/a" covers "/mnt/a/b" but not "/mnt/ab".
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

}  // namespace

std::vector<Mount> ParseMountInfo(std::string_view mountinfo) {
  std::vector<Mount> mounts;
  std::size_t at = 0;
  while (at < mountinfo.size()) {
    const std::size_t end = mountinfo.find('\n', at);
    const std::size_t stop = end == std::string_view::npos ? mountinfo.size() : end;
    if (std::optional<Mount> mount = ParseLine(mountinfo.substr(at, stop - at))) {
      mounts.push_back(std::move(*mount));
    }
    at = stop + 1;
  }
  return mounts;
}

std::optional<Mount> MountHolding(const std::vector<Mount>& mounts, std::string_view path,
                                  std::string_view device) {
  const auto deepest = [&](bool same_device_only) -> std::optional<Mount> {
    const Mount* best = nullptr;
    for (const Mount& mount : mounts) {
      if (same_device_only && mount.device != device) continue;
      if (!Covers(mount.mount_point, path)) continue;
      // Two covering mounts of equal length have the same mount point, and >= lets the later one
      // win, as it lies on top of the earlier.
      if (best == nullptr || mount.mount_point.size() >= best->mount_point.size()) best = &mount;
    }
    if (best == nullptr) return std::nullopt;
    return *best;
  };
  if (!device.empty()) {
    if (std::optional<Mount> mount = deepest(true)) return mount;
  }
  // Reached with an empty device, or when no covering mount has that device; the path alone then
  // decides.
  return deepest(false);
}

bool HasMountOption(std::string_view options, std::string_view option) {
  std::size_t at = 0;
  while (at <= options.size()) {
    const std::size_t end = options.find(',', at);
    const std::size_t stop = end == std::string_view::npos ? options.size() : end;
    // Whole items are compared, so "ro" is not found in "rw,errors=remount-ro".
    if (options.substr(at, stop - at) == option) return true;
    at = stop + 1;
  }
  return false;
}

}  // namespace quipwall
