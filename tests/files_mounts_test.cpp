// A note on a configured network share that is not mounted is out of reach, not
// deleted: the mount tables decide, and only for network and on-demand mounts.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "files/bodies.h"
#include "files/mounts.h"
#include "support/files_scratch.h"

namespace penrik::files {
namespace {

const char* kFstab = R"(# static file system information
UUID=1234  /               ext4   errors=remount-ro  0 1
UUID=5678  /home           ext4   defaults           0 2
server:/export   /mnt/nfs            nfs4   defaults,_netdev  0 0
//nas/Notes      /mnt/My\040Notes    cifs   credentials=/x    0 0
//nas/auto       /mnt/auto           cifs   noauto,x-systemd.automount 0 0
/dev/sdb1        /mnt/usb            vfat   noauto,user       0 0
user@host:/x     /mnt/ssh            fuse.sshfs  defaults     0 0
server:/inner    /mnt/nfs/inner      ext4   defaults          0 0
)";

TEST(Mounts, ReadsTablesWithEscapedNames) {
  auto entries = parse_mount_table(kFstab);
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[3].point, "/mnt/My Notes");
  EXPECT_EQ(entries[3].type, "cifs");
  EXPECT_TRUE(is_network_mount(entries[2]));
  EXPECT_TRUE(is_network_mount(entries[4]));
  EXPECT_FALSE(is_network_mount(entries[5]));
  EXPECT_FALSE(is_network_mount(entries[1]));
}

TEST(Mounts, AnUnmountedShareHoldsItsPaths) {
  const auto configured = parse_mount_table(kFstab);
  const auto mounted = parse_mount_table(
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "systemd-1 /mnt/auto autofs rw 0 0\n");
  struct Case {
    const char* path;
    std::optional<std::string> share;
  };
  for (const Case& c : {
           Case{"/mnt/My Notes/a.md", "/mnt/My Notes"},
           Case{"/mnt/My Notes/sub/a.md", "/mnt/My Notes"},
           Case{"/mnt/ssh/note.md", "/mnt/ssh"},
           // The automounter's placeholder is not the share itself.
           Case{"/mnt/auto/a.md", "/mnt/auto"},
           // Mounted: a missing file there is really missing.
           Case{"/mnt/nfs/a.md", std::nullopt},
           // A local disk, and a local mount nested in a share, decide for themselves.
           Case{"/mnt/usb/a.md", std::nullopt},
           Case{"/mnt/nfs/inner/a.md", std::nullopt},
           Case{"/home/u/a.md", std::nullopt},
           Case{"/mnt/My Notes2/a.md", std::nullopt},
           Case{"relative/a.md", std::nullopt},
       }) {
    EXPECT_EQ(unmounted_share_of(c.path, configured, mounted), c.share) << c.path;
  }
}

// The check against tables read from their files: only an empty mount-point folder
// of a share that is not mounted counts, and a note missing there is out of reach.
TEST(Mounts, AMissingNoteInAnUnmountedSharesEmptyFolderIsUnreachable) {
  testing::ScratchDir dir;
  const std::string share = dir.str("My Notes");
  std::filesystem::create_directories(share);
  const std::string note = share + "/a.md";
  std::string escaped = share;
  escaped.replace(escaped.find(' '), 1, "\\040");
  testing::put_file(dir / "fstab", "UUID=1 / ext4 defaults 0 1\n//nas/notes " + escaped +
                                       " cifs credentials=/x 0 0\n");
  const std::string root_only = "/dev/sda1 / ext4 rw 0 0\n";
  testing::put_file(dir / "mounts", root_only);
  const MountTables tables{dir.str("fstab"), dir.str("mounts")};

  EXPECT_EQ(unmounted_share_of(note, tables), share);
  Outcome o = stat_failure(note, ENOENT, tables);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.message(), "UNREACHABLE: No such file or directory (os error 2)");

  // Mounted, the share answers for itself: the note is missing.
  testing::put_file(dir / "mounts", root_only + "//nas/notes " + escaped + " cifs rw 0 0\n");
  EXPECT_EQ(unmounted_share_of(note, tables), std::nullopt);
  EXPECT_TRUE(stat_failure(note, ENOENT, tables).ok());

  // A mount-point folder with files in it is used locally.
  testing::put_file(dir / "mounts", root_only);
  testing::put_file(std::filesystem::path(share) / "other.md", "x");
  EXPECT_EQ(unmounted_share_of(note, tables), std::nullopt);
  EXPECT_TRUE(stat_failure(note, ENOENT, tables).ok());
  std::filesystem::remove(std::filesystem::path(share) / "other.md");

  // Tables that cannot be read name no share.
  EXPECT_EQ(unmounted_share_of(note, MountTables{dir.str("none"), dir.str("mounts")}),
            std::nullopt);
  EXPECT_EQ(unmounted_share_of(note, MountTables{dir.str("fstab"), dir.str("none")}),
            std::nullopt);
  EXPECT_EQ(unmounted_share_of(note, tables), share);
}

}  // namespace
}  // namespace penrik::files
