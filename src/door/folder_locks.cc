#include "door/folder_locks.h"

#include <array>
#include <string_view>

#include "door/records.h"
#include "doorkit/program_end.h"

namespace quipwall {

namespace {

/// FUSE file systems whose locks go to the servers behind them, so that
/// every mount and machine sees them.
constexpr std::array<std::string_view, 2> kLockSharingFuse = {"glusterfs", "ceph-fuse"};

constexpr std::string_view kFusePrefix = "fuse.";

bool HasEitherOption(const Mount& mount, std::string_view option) {
  return HasMountOption(mount.super_options, option) || HasMountOption(mount.mount_options, option);
}

}  // namespace

std::optional<std::string> UnsharedLocksReason(const Mount& mount) {
  const std::string_view type = mount.type;
  // "fuseblk" is a FUSE driver for a local disk (ntfs-3g, exfat): one
  // machine, one mount, and the kernel's own locks.
  if (type == "fuse" || type.substr(0, kFusePrefix.size()) == kFusePrefix) {
    const std::string_view subtype = type == "fuse" ? "" : type.substr(kFusePrefix.size());
    for (const std::string_view sharing : kLockSharingFuse) {
      if (subtype == sharing) return std::nullopt;
    }
    return "a FUSE file system (" + std::string(subtype.empty() ? type : subtype) +
           ") whose locks hold only on the one mount they were taken through";
  }
  if (type == "nfs" || type == "nfs4") {
    for (const std::string_view local : {"local_lock=all", "local_lock=posix", "nolock"}) {
      if (HasEitherOption(mount, local)) {
        return "NFS mounted with " + std::string(local) + ", which keeps locks on this machine";
      }
    }
    return std::nullopt;
  }
  if ((type == "cifs" || type == "smb3") && HasEitherOption(mount, "nobrl")) {
    return "SMB mounted with nobrl, which keeps locks on this machine";
  }
  return std::nullopt;
}

Status CheckSharedLocks(const DosFiles& files) {
  // Every node of a board on a local disk locks through this one kernel;
  // only a network or FUSE file system needs its mount looked up.
  if (files.FolderOnLocalDisk(kPostFileName)) return Ok();
  const std::optional<Mount> mount = files.FolderMount(kPostFileName);
  if (!mount) return Ok();
  const std::optional<std::string> reason = UnsharedLocksReason(*mount);
  if (!reason) return Ok();
  RunTimeFailure refusal;
  refusal.code = run_time_error::kPermissionDenied;
  refusal.operation = "use the folder of";
  refusal.host_path = files.HostPathText(kPostFileName);
  refusal.reason =
      "refused the folder of " + refusal.host_path + ": it is on " + mount->type + " (" +
      mount->source + " at " + mount->mount_point + "), " + *reason +
      "; nodes on other mounts or machines would lose counts and posts. Put the door's "
      "folder on a file system that shares locks (see \"Nodes on several machines\" in the "
      "README), or set QUIPWALL_LOCK_CHECK=off if every node uses this one mount";
  return Status::Failure(std::move(refusal));
}

void StopOnUnsharedLocks(Door& door) {
  if (!door.lock_check) return;
  const Status shared = CheckSharedLocks(door.kit.platform.files);
  if (shared.ok()) return;
  door.log.NoteEndingError(shared.failure().reason);
  EndProgram(door.kit);
}

}  // namespace quipwall
