#pragma once
// Network shares that are configured but not mounted. Their mount-point folder is
// then an empty local folder, and a note on the share would read as deleted rather
// than out of reach; the mount tables tell the two apart.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penrik::files {

struct MountEntry {
  std::string point;    // the mount point, escapes (\040 and the like) decoded
  std::string type;     // the file system type
  std::string options;  // as written, comma-separated
};

// The entries of a table in the form of /etc/fstab and /proc/self/mounts: blank
// lines and comments skipped, fields split on white space.
std::vector<MountEntry> parse_mount_table(std::string_view table);

// A share reached over the network or mounted on demand: by its type (NFS, SMB,
// SSHFS, WebDAV and the like) or by its options (_netdev, x-systemd.automount).
bool is_network_mount(const MountEntry& entry);

// The mount point of the configured network share that holds `path` (absolute),
// when that share is not among the mounted ones; nothing otherwise. Only the nearest
// configured mount point above the path counts.
std::optional<std::string> unmounted_share_of(std::string_view path,
                                              const std::vector<MountEntry>& configured,
                                              const std::vector<MountEntry>& mounted);

// Where the tables of configured and of mounted file systems are read from.
struct MountTables {
  std::string configured = "/etc/fstab";
  std::string mounted = "/proc/self/mounts";
};

// The same against the tables in those files (this system's by default), and only
// when the mount-point folder is empty: a folder with files in it is used locally.
std::optional<std::string> unmounted_share_of(std::string_view path,
                                              const MountTables& tables = {});

}  // namespace penrik::files
