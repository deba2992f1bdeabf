#ifndef QUIPWALL_DOOR_FOLDER_LOCKS_H_
#define QUIPWALL_DOOR_FOLDER_LOCKS_H_

#include <optional>
#include <string>

#include "door/door.h"
#include "platform/dos_files.h"
#include "platform/mount_table.h"
#include "platform/result.h"

// Whether the record locks in the door's folder keep out every node that
// uses it. A file system that grants a lock on one mount while another
// mount of the same files holds it lets two nodes write at once: counts and
// posts are lost without a word, so such a folder is refused.
namespace quipwall {

/// The setting (QUIPWALL_LOCK_CHECK) that lets the door use a folder it
/// would refuse, in any case: for a sysop who knows every node uses one
/// mount on one machine.
inline constexpr std::string_view kLockCheckOffSetting = "off";

/// Why a lock taken on `mount` may not reach a node that uses the same
/// files through another mount or machine; nullopt when it does. Local file
/// systems, GlusterFS and ceph-fuse, CephFS, NFS and SMB with their lock
/// services pass; other FUSE file systems (sshfs and the like keep locks to
/// the one mount), NFS with local locks and SMB without byte-range locks
/// are refused.
std::optional<std::string> UnsharedLocksReason(const Mount& mount);

/// Ok when the door's folder lies on a file system whose locks are shared,
/// or its mount cannot be found; else the refusal of the folder (70, about
/// SFQUIPWL.DAT there), whose reason is the sysop's whole message, with
/// UnsharedLocksReason's words in it.
Status CheckSharedLocks(const DosFiles& files);

/// Ends the run, before any file of the board is touched, when
/// door.lock_check is on and CheckSharedLocks refuses the folder: the
/// log and standard error get the refusal, the screens nothing.
void StopOnUnsharedLocks(Door& door);

}  // namespace quipwall

#endif  // QUIPWALL_DOOR_FOLDER_LOCKS_H_
