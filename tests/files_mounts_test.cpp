// A note on a configured network share that is not mounted is out of reach, not
// deleted: the mount tables decide, and only for network and on-demand mounts.
#include <gtest/gtest.h>

#include "files/mounts.h"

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

}  // namespace
}  // namespace penrik::files
