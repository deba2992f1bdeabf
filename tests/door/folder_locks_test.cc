/*
 * Checks how the door judges the mount that its folder is on. UnsharedLocksReason turns a mount
 * into a reason for refusing it, or into nothing, and is tested against a table of mounts.
 * StopOnUnsharedLocks is tested through a Door whose files are real ones in a temporary folder,
 * but whose mount is whatever the test has put in `mounted_.mount`. A test therefore sets the
 * mount first, makes the call, and then looks at the log, the console, the serial port and the
 * folder.
 */
#include "door/folder_locks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "door/door.h"
#include "doorkit/program_end.h"
#include "fakes/temp_folder_test.h"

namespace quipwall {
namespace {

// The fixed fields matter too: the refusal in the log quotes "bbs:/quip" and "/srv/quip" from
// here, so changing them changes the text expected below.
Mount MountOf(std::string type, std::string super_options = "rw",
              std::string mount_options = "rw,relatime") {
  return Mount{"0:45",
               "/",
               "/srv/quip",
               std::move(type),
               "bbs:/quip",
               std::move(mount_options),
               std::move(super_options)};
}

TEST(UnsharedLocksReasonTest, RefusesOnlyFileSystemsThatKeepLocksToOneMount) {
  struct Case {
    Mount mount;
    bool refused;
  };
  // FUSE names are matched whole: fuse.glusterfs passes, fuse.glusterfsx does not. For NFS,
  // local_lock=flock passes while posix and all are refused, and nolock counts in either set of
  // options.
  const Case cases[] = {
      {MountOf("ext4"), false},
      {MountOf("xfs"), false},
      {MountOf("btrfs"), false},
      {MountOf("tmpfs"), false},
      {MountOf("zfs"), false},
      {MountOf("overlay"), false},
      {MountOf("fuseblk"), false},
      {MountOf("fuse.glusterfs"), false},
      {MountOf("fuse.ceph-fuse"), false},
      {MountOf("ceph"), false},
      {MountOf("ocfs2"), false},
      {MountOf("gfs2"), false},
      {MountOf("nfs4", "rw,vers=4.2,local_lock=none,addr=10.0.0.2"), false},
      {MountOf("nfs", "rw,vers=3,local_lock=none,addr=10.0.0.2"), false},
      {MountOf("nfs4", "rw,vers=4.2,local_lock=flock"), false},
      {MountOf("cifs", "rw,vers=3.1.1,cache=strict"), false},
      {MountOf("fuse.sshfs"), true},
      {MountOf("fuse.rclone"), true},
      {MountOf("fuse.s3fs"), true},
      {MountOf("fuse.glusterfsx"), true},
      {MountOf("fuse"), true},
      {MountOf("nfs", "rw,vers=3,nolock,local_lock=all"), true},
      {MountOf("nfs4", "rw,vers=4.2,local_lock=posix"), true},
      {MountOf("nfs", "rw,vers=3", "rw,nolock"), true},
      {MountOf("cifs", "rw,vers=3.1.1,nobrl"), true},
      {MountOf("smb3", "rw,nobrl"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount.type + " " + c.mount.super_options + " " + c.mount.mount_options);
    EXPECT_EQ(UnsharedLocksReason(c.mount).has_value(), c.refused);
  }
  EXPECT_EQ(UnsharedLocksReason(MountOf("fuse.sshfs")),
            "a FUSE file system (sshfs) whose locks hold only on the one mount they were "
            "taken through");
  EXPECT_EQ(UnsharedLocksReason(MountOf("nfs", "rw,vers=3,nolock,local_lock=all")),
            "NFS mounted with local_lock=all, which keeps locks on this machine");
}

/// The real file layer in a temporary folder, with the folder's mount as
/// the test says.
class MountedFiles : public testing::ForwardingDosFiles {
 public:
  using ForwardingDosFiles::ForwardingDosFiles;
  std::optional<Mount> FolderMount(std::string_view) const override { return mount; }
  /// Not known from the file system's type: the mount decides.
  bool FolderOnLocalDisk(std::string_view) const override { return false; }
  // Left empty, it stands for a mount that could not be found out.
  std::optional<Mount> mount;
};

class StopOnUnsharedLocksTest : public testing::TempFolderTest {
 protected:
  // Members are built in the order they are declared, and each of these three is built on the one
  // before it, so the order must stay.
  MountedFiles mounted_{files_};
  testing::FakePlatform fakes_on_mount_{mounted_};
  Door door_{fakes_on_mount_.platform()};

  // The 31 comes back in brackets in each line of the log file, as sfquipw2[31].
  void SetUp() override { door_.log.Configure(std::nullopt, 31); }
};

TEST_F(StopOnUnsharedLocksTest, AFolderOnSshfsEndsTheRunWithTheReasonInTheLog) {
  mounted_.mount = MountOf("fuse.sshfs");
  EXPECT_THROW(StopOnUnsharedLocks(door_), ProgramEnd);

  ASSERT_TRUE(door_.log.EndedOnError());
  const std::string expected =
      "refused the folder of " + files_.HostPathText("SFQUIPWL.DAT") +
      ": it is on fuse.sshfs (bbs:/quip at /srv/quip), a FUSE file system (sshfs) whose locks "
      "hold only on the one mount they were taken through; nodes on other mounts or machines "
      "would lose counts and posts. Put the door's folder on a file system that shares locks "
      "(see \"Nodes on several machines\" in the README), or set QUIPWALL_LOCK_CHECK=off if "
      "every node uses this one mount";
  // The report carries the bare message; the log file puts the time and the bracketed number in
  // front of it.
  EXPECT_EQ(door_.log.Report(), "sfquipw2: " + expected + "\n");
  EXPECT_EQ(dir_.ReadFile("SFQUIPWL.LOG"), "2026-12-23 12:00:00 sfquipw2[31]: " + expected + "\n");
  EXPECT_EQ(fakes_on_mount_.console.printed, "") << "the screens get none of it";
  EXPECT_EQ(fakes_on_mount_.serial.sent, "");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "SFQUIPWL.DAT"));
}

TEST_F(StopOnUnsharedLocksTest, SharedLocksAnUnknownMountOrTheSysopsOverrideGoOn) {
  // An empty mount passes like a shared one: only a mount known to keep its locks to itself stops
  // the run.
  for (const std::optional<Mount>& mount :
       {std::optional<Mount>(MountOf("fuse.glusterfs")), std::optional<Mount>(MountOf("ext4")),
        std::optional<Mount>()}) {
    mounted_.mount = mount;
    EXPECT_NO_THROW(StopOnUnsharedLocks(door_));
  }
  mounted_.mount = MountOf("fuse.sshfs");
  // Switched off only now, so that the mounts in the loop pass on their own merits. The same sshfs
  // mount with the check on ends the run in the test above.
  door_.lock_check = false;
  EXPECT_NO_THROW(StopOnUnsharedLocks(door_));
  EXPECT_FALSE(door_.log.EndedOnError());
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "SFQUIPWL.LOG")) << "nothing to log";
}

}  // namespace
}  // namespace quipwall
