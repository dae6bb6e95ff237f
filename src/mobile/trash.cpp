#include "mobile/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "files/fs_ops.h"
#include "lib/file_helpers.h"
#include "lib/write_point.h"
#include "lib/text.h"
#include "mobile/trash_index.h"

namespace penrik::mobile {
namespace {

constexpr std::string_view kRestored = " (restored)";
constexpr std::string_view kNotFound = "Item not found in trash";

// Paths from the page are used only when they are absolute: a relative one would
// resolve against whatever folder the program happens to run in.
bool is_absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// 0 when the trash folder is a folder of its own, ENOENT when it is missing, and
// ENOTDIR when something else (a link among them) has its name: the trash is never
// reached through a link.
int trash_folder_state(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// "{prefix}{name}" within the longest name the file systems take, the name
// shortened on a character boundary.
std::string bounded_name(const std::string& prefix, std::string_view name) {
  std::size_t room = kMaxNameBytes > prefix.size() ? kMaxNameBytes - prefix.size() : 0;
  return prefix + std::string(text::cut_at_char_boundary(name, room));
}

std::optional<std::string> restored_sibling(const std::string& target) {
  auto name = files::last_name(target);
  auto parent = files::parent_part(target);
  if (!name || !parent) return std::nullopt;
  auto parts = files::split_name(*name);
  std::string stem(parts.stem);
  if (stem.empty()) stem = "file";
  std::string ext = parts.has_ext ? "." + std::string(parts.ext) : std::string();
  std::size_t fixed = kRestored.size() + ext.size();
  std::size_t room = kMaxNameBytes > fixed ? kMaxNameBytes - fixed : 0;
  std::string sibling =
      std::string(text::cut_at_char_boundary(stem, room)) + std::string(kRestored) + ext;
  return files::join(*parent, sibling);
}

// Removes whatever has this name; a folder with everything in it. Links are removed
// as links, never followed.
Result<void> remove_entry(const std::string& path) {
  write_point();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? Result<void>{} : Result<void>{Error::os(errno)};
  }
  std::error_code ec;
  if (S_ISDIR(st.st_mode)) {
    std::filesystem::remove_all(path, ec);
    if (ec) return Error::os(ec.value());
    return {};
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Error::os(errno);
  return {};
}

Json item_json(const TrashItem& t) {
  return Json{{"trashedName", t.trashed_name},
              {"originalPath", t.original_path},
              {"name", t.name},
              {"deletedMs", t.deleted_ms}};
}

}  // namespace

Result<std::string> trash_item(const std::string& root, const std::string& path) {
  return trash_item(root, path, now_ms());
}

Result<std::string> trash_item(const std::string& root, const std::string& path,
                               std::uint64_t deleted_ms) {
  if (!is_absolute(root) || !is_absolute(path)) return Error::os(ENOENT);
  const std::string folder = trash_folder(root);
  if (int err = files::create_dirs(folder)) return Error::os(err);
  if (int err = trash_folder_state(folder)) return Error::os(err);

  auto last = files::last_name(path);
  const std::string name =
      last && text::is_valid_utf8(*last) ? std::string(*last) : std::string("file");

  // The entry is written before the move: a crash between the two leaves an entry
  // whose file is still in its place (listings pass over it), never a trashed item
  // that no listing names. The name is claimed by the move itself, which never
  // replaces: a name taken by an item trashed in the same millisecond moves on to
  // the next counter.
  struct stat source {};
  if (::lstat(path.c_str(), &source) != 0) return Error::os(errno);
  auto items = read_trash_index(root);
  for (std::uint64_t n = 0;; ++n) {
    std::string prefix =
        n == 0 ? fmt::format("{}-", deleted_ms) : fmt::format("{}-{}-", deleted_ms, n);
    std::string trashed = bounded_name(prefix, name);
    const std::string to = files::join(folder, trashed);
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) continue;
    // An entry of this name whose file is missing was left by a move cut short.
    std::erase_if(items, [&](const TrashItem& t) { return t.trashed_name == trashed; });
    items.push_back({trashed, path, name, deleted_ms});
    if (auto written = write_trash_index(root, items); !written) return written.error();
    int err = files::rename_no_replace(path, to);
    if (err == 0) return trashed;
    items.pop_back();
    if (err != EEXIST) {
      (void)write_trash_index(root, items);
      return Error::os(err);
    }
  }
}

Json list_trash(const std::string& root) {
  Json::array_t out;
  if (!is_absolute(root)) return Json(std::move(out));
  const std::string folder = trash_folder(root);
  if (trash_folder_state(folder) != 0) return Json(std::move(out));
  auto items = read_trash_index(root);
  std::erase_if(items, [&](const TrashItem& t) {
    struct stat st {};
    return !is_plain_name(t.trashed_name) ||
           ::lstat(files::join(folder, t.trashed_name).c_str(), &st) != 0;
  });
  std::stable_sort(items.begin(), items.end(), [](const TrashItem& a, const TrashItem& b) {
    return a.deleted_ms > b.deleted_ms;
  });
  for (const auto& t : items) out.push_back(item_json(t));
  return Json(std::move(out));
}

Result<std::string> restore_trash(const std::string& root, const std::string& trashed_name) {
  if (!is_absolute(root)) return Error::os(ENOENT);
  if (!is_plain_name(trashed_name)) return Error{std::string(kNotFound)};
  auto items = read_trash_index(root);
  auto entry = std::find_if(items.begin(), items.end(),
                            [&](const TrashItem& t) { return t.trashed_name == trashed_name; });
  if (entry == items.end()) return Error{std::string(kNotFound)};
  const std::string folder = trash_folder(root);
  if (int err = trash_folder_state(folder)) return Error::os(err);
  const std::string source = files::join(folder, trashed_name);
  std::string target = entry->original_path;
  if (!is_absolute(target)) return Error::os(ENOENT);

  if (auto parent = files::parent_part(target); parent && !parent->empty()) {
    if (int err = files::create_dirs(*parent)) return Error::os(err);
  }
  // Neither the original place nor the sibling is ever replaced; when both are
  // taken the item and its entry stay in the trash.
  int err = files::rename_no_replace(source, target);
  if (err == EEXIST) {
    auto sibling = restored_sibling(target);
    if (!sibling) return Error::os(EEXIST);
    target = *sibling;
    err = files::rename_no_replace(source, target);
  }
  if (err != 0) return Error::os(err);

  // A restored file counts as changed now, so it lists first among its folder's
  // files; only its time is touched, never its bytes.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    (void)::utimensat(AT_FDCWD, target.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  }

  items.erase(entry);
  if (auto written = write_trash_index(root, items); !written) return written.error();
  return target;
}

Result<void> delete_trash(const std::string& root, const std::string& trashed_name) {
  if (!is_absolute(root)) return Error::os(ENOENT);
  const std::string folder = trash_folder(root);
  int state = trash_folder_state(folder);
  if (state == ENOTDIR) return Error::os(state);
  auto items = read_trash_index(root);
  if (state == 0 && is_plain_name(trashed_name)) {
    if (auto removed = remove_entry(files::join(folder, trashed_name)); !removed) return removed;
  }
  std::erase_if(items, [&](const TrashItem& t) { return t.trashed_name == trashed_name; });
  return write_trash_index(root, items);
}

Result<void> empty_trash(const std::string& root) {
  if (!is_absolute(root)) return Error::os(ENOENT);
  return remove_entry(trash_folder(root));
}

}  // namespace penrik::mobile
