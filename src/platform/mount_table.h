#ifndef QUIPWALL_PLATFORM_MOUNT_TABLE_H_
#define QUIPWALL_PLATFORM_MOUNT_TABLE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The system's table of mounted file systems as the kernel lists it for a
// process (/proc/self/mountinfo), and the mount that holds a given path.
namespace quipwall {

/// One mounted file system, each path with its octal escapes undone.
struct Mount {
  /// The device number of its files ("major:minor"), as stat reports it.
  std::string device;
  /// The folder of the file system that appears at the mount point (not
  /// "/" for a bind mount of a folder).
  std::string root;
  std::string mount_point;
  /// The file system's type: "ext4", "nfs4", "fuse.sshfs", ...
  std::string type;
  /// Where it comes from: a device, "server:/export", "host:volume".
  std::string source;
  /// The mount's options and the file system's own, comma-separated.
  std::string mount_options;
  std::string super_options;

  bool operator==(const Mount&) const = default;
};

/// The mounts `mountinfo` lists, in its order (the later of two on one
/// mount point lies on top). A line without the fields of a mount is
/// skipped.
std::vector<Mount> ParseMountInfo(std::string_view mountinfo);

/// The mount that holds the absolute, normalized `path`: of the mounts
/// whose mount point is `path` or a folder above it, the deepest, the later
/// one on a tie. When `device` ("major:minor") is known, mounts of that
/// device are preferred, so a mount hidden under a later one on a folder
/// above it is not taken. nullopt when no mount point lies on the path.
std::optional<Mount> MountHolding(const std::vector<Mount>& mounts, std::string_view path,
                                  std::string_view device = {});

/// True when `option` ("nolock", "local_lock=all") is one of the
/// comma-separated `options`, exactly.
bool HasMountOption(std::string_view options, std::string_view option);

}  // namespace quipwall

#endif  // QUIPWALL_PLATFORM_MOUNT_TABLE_H_
