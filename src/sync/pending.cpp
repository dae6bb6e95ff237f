/*
 * Finds the local files whose content no longer matches the pair's recorded base. scan_pending
 * loads the base named by the local root and remote key, and scan_local_tree then walks the folder
 * recursively, appending to one shared vector. The paths are sorted once at the end, because
 * readdir promises no order.
 */
#include "sync/pending.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "files/fs_ops.h"
#include "sync/read_whole.h"
#include "sync/folder_remote.h"
#include "sync/md5.h"
#include "sync/state_files.h"

namespace penrik::sync {

namespace fs = std::filesystem;

void scan_local_tree(const fs::path& root, const fs::path& folder, const Base& base,
                     std::vector<std::string>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (skipped_name(name)) continue;
    struct stat st {};
    // Stats the link itself, so a link to a folder is not entered and cannot lead the recursion
    // out of the root or round in a loop.
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    fs::path full = folder / e->d_name;
    if (S_ISDIR(st.st_mode)) {
      scan_local_tree(root, full, base, out);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;  // links are neither followed nor reported
    std::string rel = full.lexically_relative(root).generic_string();
    if (rel.empty() || rel.starts_with("..")) continue;
    auto it = base.find(rel);
    if (it == base.end()) {
      out.push_back(rel);
      continue;
    }
    if (mtime_ms_of(st) == it->second.mtime_ms) continue;
    std::string bytes;
    // A new time alone is not a change: the hash decides. A file that cannot be read is listed
    // too.
    if (read_whole(full.string(), bytes) != 0 || md5_hex(bytes) != it->second.hash) {
      out.push_back(rel);
    }
  }
  ::closedir(dir);
}

Result<SyncPending> scan_pending(std::string_view local_root, std::string_view remote_key) {
  auto base_path = pair_base_path(local_root, remote_key);
  if (!base_path) return base_path.error();
  Base base = load_base(*base_path);
  SyncPending result;
  // recorded stays false here, which tells "no base" from "nothing changed".
  if (base.empty()) return result;
  result.recorded = true;
  fs::path root{std::string(local_root)};
  scan_local_tree(root, root, base, result.pending);
  std::sort(result.pending.begin(), result.pending.end());
  return result;
}

}  // namespace penrik::sync
