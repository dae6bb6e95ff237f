// The sidebar's folder tree: the whole tree below one folder, read in one pass,
// folders first, each level sorted by name.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "files/bodies.h"
#include "files/fs_ops.h"
#include "lib/supported_path.h"
#include "lib/text.h"

namespace penrik::files {

namespace {

struct VaultNode {
  bool folder = false;
  bool editable = false;
  std::string name;
  std::string key;  // the name with A-Z lower-cased, the sort key
  std::string path;
  std::vector<VaultNode> children;
};

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string sort_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Folders before files; then names with only A-Z lower-cased, byte by byte, a prefix
// before the longer name.
bool vault_node_order(const VaultNode& a, const VaultNode& b) {
  if (a.folder != b.folder) return a.folder;
  return a.key < b.key;
}

// Lists one folder (which it closes) into `out`, recursively; answers 0 or the errno
// that stops the whole walk. Links are neither listed nor followed, and folders whose
// names begin with "." are left out with everything below them.
int walk_vault_folder(int dir_fd, const std::string& dir_path, std::vector<VaultNode>& out) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    int err = errno;
    ::close(dir_fd);
    return err;
  }
  int err = 0;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const char* raw = entry->d_name;
    if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) continue;
    std::string_view name(raw);
    if (!is_ascii(name) && !text::is_valid_utf8(name)) continue;

    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        err = errno;
        break;
      }
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    if (type == DT_DIR && raw[0] == '.') continue;

    VaultNode node;
    node.folder = type == DT_DIR;
    node.name.assign(name);
    node.key = sort_key(name);
    node.path = join(dir_path, name);
    if (node.folder) {
      int child = ::openat(::dirfd(dir), raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        err = errno;
        break;
      }
      if ((err = walk_vault_folder(child, node.path, node.children)) != 0) break;
    } else {
      node.editable = is_supported_path(node.path);
    }
    out.push_back(std::move(node));
  }
  ::closedir(dir);
  if (err != 0) return err;
  std::stable_sort(out.begin(), out.end(), vault_node_order);
  return 0;
}

Json to_json(VaultNode&& node);

Json children_json(std::vector<VaultNode>&& nodes) {
  Json list = Json::array();
  list.get_ref<Json::array_t&>().reserve(nodes.size());
  for (auto& n : nodes) list.push_back(to_json(std::move(n)));
  return list;
}

Json to_json(VaultNode&& node) {
  Json j = Json::object();
  j["kind"] = node.folder ? "folder" : "file";
  j["name"] = std::move(node.name);
  j["path"] = std::move(node.path);
  if (node.folder) {
    j["children"] = children_json(std::move(node.children));
  } else {
    j["editable"] = node.editable;
  }
  return j;
}

}  // namespace

Outcome vault_list_files(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  struct stat st {};
  if (stat_path(path, st) != 0) return Outcome::error(fmt::format("Folder does not exist: {}", path));
  if (!S_ISDIR(st.st_mode)) return Outcome::error(fmt::format("Not a folder: {}", path));

  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Outcome::error(sys_error(errno));
  VaultNode root;
  root.folder = true;
  if (auto name = last_name(path); name && text::is_valid_utf8(*name)) root.name = *name;
  root.path = text::to_valid_utf8(path);
  if (int err = walk_vault_folder(fd, path, root.children); err != 0) {
    return Outcome::error(sys_error(err));
  }
  return Outcome::value(to_json(std::move(root)));
}

}  // namespace penrik::files
