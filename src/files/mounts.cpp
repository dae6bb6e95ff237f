/*
 * Tells whether an absolute path lies under a network share that is configured but not mounted.
 * Table text is parsed into entries, the deepest configured mount point at or above the path is
 * picked, and that one must be a network mount without a counterpart among the mounted entries.
 * The overload that reads the tables from files wraps this, leaving early when no network share is
 * configured and testing the folder for emptiness last; a table that cannot be read gives nothing.
 */
#include "files/mounts.h"

#include <dirent.h>

#include <array>
#include <memory>

#include "lib/file_read.h"

namespace penrik::files {
namespace {

// "\040" for a blank and the like: three octal digits after a backslash.
std::string decode_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    // The bound keeps the three digits inside the field; a backslash without them is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

// The path without trailing slashes ("/" stays).
std::string_view trimmed(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

bool is_at_or_below(std::string_view path, std::string_view point) {
  path = trimmed(path);
  point = trimmed(point);
  if (point == "/") return true;
  // The prefix must end at a component border: "/mnt/nas" holds "/mnt/nas/a" but not "/mnt/nasty".
  return path.starts_with(point) && (path.size() == point.size() || path[point.size()] == '/');
}

bool has_option(std::string_view options, std::string_view wanted) {
  while (!options.empty()) {
    auto comma = options.find(',');
    std::string_view one = options.substr(0, comma);
    if (one == wanted) return true;
    // Without this break, npos + 1 wraps to 0, nothing is removed and the loop never ends.
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

bool folder_is_empty(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  // A folder that cannot be opened counts as not empty, so the caller reports no share.
  if (!dir) return false;
  while (const dirent* d = ::readdir(dir.get())) {
    std::string_view name = d->d_name;
    if (name != "." && name != "..") return false;
  }
  return true;
}

}  // namespace

std::vector<MountEntry> parse_mount_table(std::string_view table) {
  std::vector<MountEntry> out;
  while (!table.empty()) {
    auto nl = table.find('\n');
    std::string_view line = table.substr(0, nl);
    table.remove_prefix(nl == std::string_view::npos ? table.size() : nl + 1);
    std::array<std::string_view, 4> fields;
    std::size_t n = 0;
    std::size_t i = 0;
    while (n < fields.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      // A "#" opens a comment only at the start of the first field; later ones belong to their
      // field.
      if (i >= line.size() || (n == 0 && line[i] == '#')) break;
      std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      fields[n++] = line.substr(start, i - start);
    }
    // Point and type are required, while missing options are stored as an empty text.
    if (n < 3) continue;
    out.push_back({decode_field(fields[1]), std::string(fields[2]),
                   n > 3 ? std::string(fields[3]) : std::string()});
  }
  return out;
}

bool is_network_mount(const MountEntry& entry) {
  static constexpr std::array<std::string_view, 14> kTypes = {
      "nfs",        "nfs4",  "cifs",  "smb3", "smbfs",     "ncpfs", "afs",
      "fuse.sshfs", "sshfs", "davfs", "9p",   "glusterfs", "ceph",  "fuse.rclone"};
  for (auto t : kTypes) {
    if (entry.type == t) return true;
  }
  return has_option(entry.options, "_netdev") || has_option(entry.options, "x-systemd.automount");
}

std::optional<std::string> unmounted_share_of(std::string_view path,
                                              const std::vector<MountEntry>& configured,
                                              const std::vector<MountEntry>& mounted) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const MountEntry* nearest = nullptr;
  for (const auto& entry : configured) {
    if (entry.point.empty() || entry.point.front() != '/' || trimmed(entry.point) == "/") continue;
    if (!is_at_or_below(path, entry.point)) continue;
    // Each candidate is a prefix of the same path, so the longer one is the deeper; of equal
    // points the first listed stays.
    if (nearest == nullptr || trimmed(entry.point).size() > trimmed(nearest->point).size()) {
      nearest = &entry;
    }
  }
  // A nearer local mount point hides a network share configured above it.
  if (nearest == nullptr || !is_network_mount(*nearest)) return std::nullopt;
  for (const auto& m : mounted) {
    // An automounter's own entry (type autofs) stands in the place until the share
    // is mounted over it; it does not count as the share.
    if (trimmed(m.point) == trimmed(nearest->point) && m.type != "autofs") return std::nullopt;
  }
  return std::string(trimmed(nearest->point));
}

std::optional<std::string> unmounted_share_of(std::string_view path, const MountTables& tables) {
  auto fstab = read_file(tables.configured);
  if (!fstab) return std::nullopt;
  auto configured = parse_mount_table(*fstab);
  bool any_network = false;
  for (const auto& e : configured) any_network = any_network || is_network_mount(e);
  if (!any_network) return std::nullopt;
  auto mounts = read_file(tables.mounted);
  if (!mounts) return std::nullopt;
  auto point = unmounted_share_of(path, configured, parse_mount_table(*mounts));
  if (!point || !folder_is_empty(*point)) return std::nullopt;
  return point;
}

}  // namespace penrik::files
