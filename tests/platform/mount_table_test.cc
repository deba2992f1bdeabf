#include "platform/mount_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/scoped_temp_dir.h"
#include "platform/linux_dos_files.h"

namespace quipwall {
namespace {

namespace fs = std::filesystem;

// A machine's table: the root, a board folder whose name holds a blank, a
// tab and a backslash, two mounts of one GlusterFS volume, an sshfs mount,
// a bind mount of a folder of the root, and an NFS export mounted over a
// folder that an earlier mount covers.
constexpr std::string_view kMountInfo =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
    "30 22 0:27 / /dev/shm rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,size=65536k\n"
    "41 22 254:0 / /srv/bbs\\040one\\011two\\134x rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "50 22 0:45 / /mnt/glfs-a rw,relatime shared:30 - fuse.glusterfs quip.test:/quip "
    "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072\n"
    "51 22 0:46 / /mnt/glfs-b rw,relatime shared:31 - fuse.glusterfs quip.test:/quip "
    "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072\n"
    "52 22 0:47 / /mnt/glfs rw,relatime shared:32 - fuse.sshfs sysop@bbs:/srv/quip "
    "rw,user_id=0,group_id=0\n"
    "60 22 254:0 /srv/doors /opt/doors rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "this line is not a mount\n"
    "70 22 0:50 / /var/bbs/nodes rw,relatime shared:40 - nfs4 fs:/nodes "
    "rw,vers=4.2,local_lock=none,addr=10.0.0.2\n"
    "71 22 0:51 / /var/bbs rw,relatime shared:41 - nfs fs:/bbs rw,vers=3,nolock,local_lock=all\n";

TEST(MountTableTest, ParsesEveryFieldAndUndoesTheOctalEscapes) {
  const std::vector<Mount> mounts = ParseMountInfo(kMountInfo);
  ASSERT_EQ(mounts.size(), 9u) << "the line that is not a mount is skipped";
  EXPECT_EQ(mounts[2].mount_point, "/srv/bbs one\ttwo\\x");
  EXPECT_EQ(mounts[3],
            (Mount{"0:45", "/", "/mnt/glfs-a", "fuse.glusterfs", "quip.test:/quip", "rw,relatime",
                   "rw,user_id=0,group_id=0,default_permissions,allow_other,"
                   "max_read=131072"}));
  EXPECT_EQ(mounts[6].root, "/srv/doors");
  EXPECT_EQ(mounts[8].super_options, "rw,vers=3,nolock,local_lock=all");
  // No optional fields before the separator, and no super options after.
  const std::vector<Mount> bare = ParseMountInfo("1 0 8:1 / /data rw - xfs /dev/sdb1\n");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].type, "xfs");
  EXPECT_EQ(bare[0].source, "/dev/sdb1");
  EXPECT_EQ(bare[0].super_options, "");
  EXPECT_TRUE(ParseMountInfo("1 0 8:1 / /data rw shared:1 - xfs\n").empty())
      << "a line without its source is no mount";
}

TEST(MountTableTest, TheDeepestMountPointOnThePathHoldsIt) {
  const std::vector<Mount> mounts = ParseMountInfo(kMountInfo);
  struct Case {
    std::string path;
    std::string device;
    std::string mount_point;
    std::string type;
  };
  const Case cases[] = {
      {"/", "", "/", "ext4"},
      {"/home/sysop", "", "/", "ext4"},
      {"/mnt/glfs-a", "", "/mnt/glfs-a", "fuse.glusterfs"},
      {"/mnt/glfs-b/door/sub", "", "/mnt/glfs-b", "fuse.glusterfs"},
      // A mount point is a whole component: /mnt/glfs holds neither of the
      // folders whose names merely begin the same way.
      {"/mnt/glfs/door", "", "/mnt/glfs", "fuse.sshfs"},
      {"/mnt/glfsx", "", "/", "ext4"},
      {"/srv/bbs one\ttwo\\x/door", "", "/srv/bbs one\ttwo\\x", "ext4"},
      // A bind mount of a folder has the type of the file system it shows.
      {"/opt/doors/quip", "", "/opt/doors", "ext4"},
      // By path alone the deeper NFS mount wins, though the later one on
      // the folder above covers it; the folder's device tells them apart.
      {"/var/bbs/nodes/1", "", "/var/bbs/nodes", "nfs4"},
      {"/var/bbs/nodes/1", "0:51", "/var/bbs", "nfs"},
      {"/var/bbs/nodes/1", "0:50", "/var/bbs/nodes", "nfs4"},
      // A device the table does not list (a btrfs subvolume) falls back to
      // the path.
      {"/mnt/glfs-a/x", "0:99", "/mnt/glfs-a", "fuse.glusterfs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.device);
    const std::optional<Mount> mount = MountHolding(mounts, c.path, c.device);
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->mount_point, c.mount_point);
    EXPECT_EQ(mount->type, c.type);
  }
  EXPECT_FALSE(MountHolding(mounts, "relative/path").has_value());
  EXPECT_FALSE(MountHolding({}, "/srv").has_value());
}

TEST(MountTableTest, OfTwoMountsOnOneFolderTheLaterLiesOnTop) {
  const std::vector<Mount> mounts = ParseMountInfo(
      "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
      "2 1 0:40 / /srv/quip rw - fuse.glusterfs quip.test:/quip rw\n"
      "3 2 0:41 / /srv/quip rw - fuse.sshfs bbs:/quip rw\n");
  const std::optional<Mount> mount = MountHolding(mounts, "/srv/quip/SFQUIPWL.DAT");
  ASSERT_TRUE(mount.has_value());
  EXPECT_EQ(mount->type, "fuse.sshfs");
}

TEST(MountTableTest, AnOptionMatchesOnlyAsAWholeItem) {
  EXPECT_TRUE(HasMountOption("rw,vers=3,nolock,local_lock=all", "nolock"));
  EXPECT_TRUE(HasMountOption("rw,vers=3,nolock,local_lock=all", "local_lock=all"));
  EXPECT_TRUE(HasMountOption("nobrl", "nobrl"));
  EXPECT_FALSE(HasMountOption("rw,local_lock=allx,xnolock", "nolock"));
  EXPECT_FALSE(HasMountOption("rw,local_lock=allx", "local_lock=all"));
  EXPECT_FALSE(HasMountOption("", "nolock"));
}

TEST(MountTableTest, TheFileLayerFindsTheMountOfARealFolder) {
  testing::ScopedTempDir board;
  DriveMap drives;
  drives.Set('C', board.path());
  LinuxDosFiles files(drives, board.path());
  struct stat info {};
  const fs::path real = fs::canonical(board.path());
  ASSERT_EQ(stat(real.c_str(), &info), 0);
  const std::string device =
      std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  // The same mount for a file of the folder, missing or not, and for the
  // folder itself.
  for (const char* dos_path : {"SFQUIPWL.DAT", "C:\\SFQUIPWL.DAT", "C:\\"}) {
    SCOPED_TRACE(dos_path);
    const std::optional<Mount> mount = files.FolderMount(dos_path);
    ASSERT_TRUE(mount.has_value());
    const std::string& point = mount->mount_point;
    EXPECT_TRUE(point == "/" || real.native() == point || real.native().rfind(point + "/", 0) == 0)
        << point << " is not above " << real;
    EXPECT_FALSE(mount->type.empty());
    // Only a file system whose files report another device than their
    // mount's (btrfs subvolumes) may differ.
    if (mount->device != device) {
      EXPECT_EQ(mount->type, "btrfs");
    }
  }
  EXPECT_FALSE(files.FolderMount("NOSUCH\\SFQUIPWL.DAT").has_value())
      << "a missing folder has no mount";
}

// The quick answer from statfs must agree with the mount table's type for
// the folders at hand (a network or FUSE folder taken for a local one would
// skip the lock check).
TEST(MountTableTest, TheQuickLocalDiskAnswerAgreesWithTheMountTable) {
  const std::set<std::string, std::less<>> local_types = {
      "ext2", "ext3", "ext4", "xfs", "btrfs", "f2fs", "tmpfs", "ramfs", "overlay"};
  testing::ScopedTempDir board;
  std::vector<fs::path> folders = {board.path(), "/proc", "/dev/shm", "/sys"};
  for (const fs::path& folder : folders) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) continue;
    SCOPED_TRACE(folder.native());
    DriveMap drives;
    drives.Set('C', folder);
    LinuxDosFiles files(drives, folder);
    const std::optional<Mount> mount = files.FolderMount("C:\\");
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(files.FolderOnLocalDisk("C:\\"), local_types.contains(mount->type)) << mount->type;
  }
  DriveMap drives;
  drives.Set('C', board.path());
  EXPECT_FALSE(LinuxDosFiles(drives, board.path()).FolderOnLocalDisk("NOSUCH\\SFQUIPWL.DAT"))
      << "a missing folder is not known to be local";
}

}  // namespace
}  // namespace quipwall
