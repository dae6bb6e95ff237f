// The sidebar's folder tree: the whole tree below one folder, read in one pass,
// folders first, each level sorted by name; and one folder's own entries in the same
// order, so the page can show a large tree's first rows before the whole has come.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "files/bodies.h"
#include "files/fs_ops.h"
#include "files/supported_path.h"
#include "lib/file_helpers.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace penrik::files {

namespace {

// One entry found in a folder. A sub-folder's own entries are listed separately,
// under `folder_index` (an index into the walk's folders).
struct VaultNode {
  bool folder = false;
  bool editable = false;
  std::size_t folder_index = 0;
  std::string name;
  std::string path;
};

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

unsigned char fold(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Folders before files; then names with only A-Z lower-cased, byte by byte, a prefix
// before the longer name.
bool vault_node_order(const VaultNode& a, const VaultNode& b) {
  if (a.folder != b.folder) return a.folder;
  const std::size_t n = std::min(a.name.size(), b.name.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = fold(a.name[i]), y = fold(b.name[i]);
    if (x != y) return x < y;
  }
  return a.name.size() < b.name.size();
}

constexpr std::size_t digest_size = 32;
using Digest = std::array<unsigned char, digest_size>;

Digest sha256(std::string_view bytes) {
  Digest out{};
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, EVP_sha256(), nullptr);
  return out;
}

// Sizes and texts go into a digest's input with their lengths first, so no two
// different lists of texts feed the same bytes.
void feed_size(std::string& fed, std::uint64_t n) {
  fed.append(reinterpret_cast<const char*>(&n), sizeof n);
}

void feed_text(std::string& fed, std::string_view text) {
  feed_size(fed, text.size());
  fed.append(text);
}

std::string hex_of(const Digest& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * d.size());
  for (unsigned char c : d) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The walk of a whole tree. Folders are listed by a few threads at once, each
// taking the next folder waiting to be listed; the tree is put together and sorted
// afterwards, so the answer does not depend on who listed what. The first failure
// stops the walk.
class TreeWalk {
 public:
  explicit TreeWalk(std::string root_path) {
    folders_.emplace_back();
    folders_.back().path = std::move(root_path);
    queue_.push_back(0);
  }

  // Answers 0 or the errno that ends the walk. With `whole` false only the root is
  // listed, and its sub-folders are answered without their children.
  int run(int root_fd, bool whole) {
    root_fd_ = root_fd;
    whole_ = whole;
    // The first folder is listed here alone: a tree without sub-folders needs no
    // helpers at all. Then up to eight listers share the queue; each returns once the
    // walk is done, so one that starts late finds nothing left.
    work(true);
    if (whole && has_work()) {
      parallel_for(std::min(8u, std::max(1u, std::thread::hardware_concurrency())),
                   [this](std::size_t) { work(false); });
    }
    if (root_fd_ >= 0) ::close(root_fd_);
    return error_;
  }

  // The sorted children of the root, as the page reads them. Large trees are put
  // together by several threads too: the sub-trees of one level are built apart
  // and then hung into place. With `digests`, each folder's digest is taken as its
  // children are built (see `children`), so the fingerprint needs no walk of its own.
  Json root_children(bool digests) {
    digests_ = digests;
    std::vector<std::size_t> level;
    for (int depth = 1; depth <= 4; ++depth) {
      std::vector<std::size_t> here;
      for (std::size_t i = 0; i < folders_.size(); ++i) {
        if (folders_[i].depth == depth) here.push_back(i);
      }
      if (here.size() > level.size()) level = std::move(here);
      if (level.size() >= 16) break;
    }
    if (level.size() >= 2) {
      parallel_for(level.size(), [&](std::size_t k) {
        folders_[level[k]].built = children(level[k]);
        folders_[level[k]].ready = true;
      });
    }
    return children(0);
  }

  // The SHA-256 of the root's children, when built with digests.
  const Digest& root_digest() const { return folders_[0].digest; }

 private:
  // The sorted children of a listed folder. With digests, the folder's digest is that
  // of its entries in order: each one's kind, name and path, and a file's editable
  // flag or a folder's own digest. So equal trees give equal digests, and a change
  // anywhere below moves the digest of every folder above it.
  Json children(std::size_t index) {
    if (folders_[index].ready) return std::move(folders_[index].built);
    auto& nodes = folders_[index].entries;
    std::stable_sort(nodes.begin(), nodes.end(), vault_node_order);
    std::string fed;
    if (digests_) {
      std::size_t room = 16;
      for (const auto& node : nodes) room += node.name.size() + node.path.size() + 24 + digest_size;
      fed.reserve(room);
      feed_size(fed, nodes.size());
    }
    Json list = Json::array();
    auto& items = list.get_ref<Json::array_t&>();
    items.reserve(nodes.size());
    for (auto& node : nodes) {
      Json j = Json::object();
      auto& fields = j.get_ref<Json::object_t&>();
      fields.reserve(4);
      if (digests_) {
        fed.push_back(node.folder ? 'd' : node.editable ? 'e' : 'f');
        feed_text(fed, node.name);
        feed_text(fed, node.path);
      }
      fields.emplace_back("kind", node.folder ? "folder" : "file");
      fields.emplace_back("name", std::move(node.name));
      fields.emplace_back("path", std::move(node.path));
      if (node.folder) {
        if (!whole_) {
          items.push_back(std::move(j));
          continue;
        }
        fields.emplace_back("children", children(node.folder_index));
        if (digests_) {
          const Digest& below = folders_[node.folder_index].digest;
          fed.append(reinterpret_cast<const char*>(below.data()), below.size());
        }
      } else {
        fields.emplace_back("editable", node.editable);
      }
      items.push_back(std::move(j));
    }
    if (digests_) folders_[index].digest = sha256(fed);
    return list;
  }

  struct Folder {
    std::string path;
    int depth = 0;
    std::vector<VaultNode> entries;
    Json built;          // the children, when built ahead
    bool ready = false;  // whether `built` holds them
    Digest digest{};     // of the children, when built with digests
  };

  bool has_work() {
    std::lock_guard lock(mu_);
    return !queue_.empty();
  }

  // Lists folders until none is waiting and none is being listed (then nothing new
  // can come), or until a failure. `once` lists a single folder and returns.
  void work(bool once) {
    std::unique_lock lock(mu_);
    for (;;) {
      wake_.wait(lock, [&] { return !queue_.empty() || busy_ == 0 || error_ != 0; });
      if (error_ != 0 || queue_.empty()) {
        wake_.notify_all();
        return;
      }
      std::size_t index = queue_.back();
      queue_.pop_back();
      std::string path = folders_[index].path;
      ++busy_;
      lock.unlock();

      std::vector<VaultNode> entries;
      int err = list_folder(index, path, entries);

      lock.lock();
      --busy_;
      if (err != 0 && error_ == 0) error_ = err;
      if (error_ == 0) {
        for (auto& node : entries) {
          if (!node.folder) continue;
          node.folder_index = folders_.size();
          folders_.emplace_back();
          folders_.back().path = node.path;
          folders_.back().depth = folders_[index].depth + 1;
          queue_.push_back(node.folder_index);
        }
        folders_[index].entries = std::move(entries);
      }
      wake_.notify_all();
      if (once) return;
    }
  }

  // Reads one folder's entries. Links are neither listed nor followed, and folders
  // whose names begin with "." are left out with everything below them.
  int list_folder(std::size_t index, const std::string& path, std::vector<VaultNode>& out) {
    int fd;
    if (index == 0) {
      fd = root_fd_;
      root_fd_ = -1;
    } else {
      fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      int err = errno;
      ::close(fd);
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
      // A save in progress (or cut short) is not a file of the user's.
      if (type != DT_DIR && is_atomic_temp_name(name)) continue;

      VaultNode& node = out.emplace_back();
      node.folder = type == DT_DIR;
      node.name.assign(name);
      node.path = join(path, name);
      // Only the last name decides, and this name is already known to be one.
      if (!node.folder) node.editable = is_supported_path(node.name);
    }
    ::closedir(dir);
    return err;
  }

  bool digests_ = false;
  bool whole_ = true;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Folder> folders_;      // index 0 is the root; grows as folders are found
  std::vector<std::size_t> queue_;  // folders waiting to be listed
  int busy_ = 0;                    // folders being listed right now
  int error_ = 0;
  int root_fd_ = -1;
};

// Opens the folder a listing starts at: its descriptor, or the answer that refuses it.
std::variant<int, Outcome> open_listed_folder(const std::string& path) {
  struct stat st {};
  if (stat_path(path, st) != 0)
    return Outcome::error(fmt::format("Folder does not exist: {}", path));
  if (!S_ISDIR(st.st_mode)) return Outcome::error(fmt::format("Not a folder: {}", path));
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Outcome(Error::os(errno));
  return fd;
}

// Names answered to the page are text: the root's name when it is valid text, else "".
std::string root_name_of(const std::string& path) {
  if (auto name = last_name(path); name && text::is_valid_utf8(*name)) return std::string(*name);
  return {};
}

}  // namespace

Outcome vault_list_files(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  auto opened = open_listed_folder(path);
  if (auto* refused = std::get_if<Outcome>(&opened)) return std::move(*refused);
  // The given path is made valid text for the page; the walk itself uses it as given.
  std::string root_name = root_name_of(path);
  TreeWalk walk(path);
  if (int err = walk.run(std::get<int>(opened), true); err != 0) return Error::os(err);
  Json root = Json::object();
  auto& fields = root.get_ref<Json::object_t&>();
  // Room for the fingerprint too: the fields' keys are const, so a vector that grows
  // copies its entries instead of moving them, and with them the whole tree.
  fields.reserve(5);
  // A caller that holds an earlier answer names its fingerprint: when the tree is the
  // same, only that is answered, and the page has nothing to read or compare. The
  // fingerprint is the digest of the root's name and path and of its children's digest.
  auto unless = a.opt_text("unless");
  std::string shown_path = text::to_valid_utf8(path);
  std::string fed;
  if (unless) {
    feed_text(fed, root_name);
    feed_text(fed, shown_path);
  }
  fields.emplace_back("kind", "folder");
  fields.emplace_back("name", std::move(root_name));
  fields.emplace_back("path", std::move(shown_path));
  fields.emplace_back("children", walk.root_children(unless.has_value()));
  if (!unless) return Outcome::value(std::move(root));
  const Digest& below = walk.root_digest();
  fed.append(reinterpret_cast<const char*>(below.data()), below.size());
  const std::string fingerprint = hex_of(sha256(fed));
  if (*unless == fingerprint) {
    Json same = Json::object();
    auto& s = same.get_ref<Json::object_t&>();
    s.emplace_back("unchanged", true);
    s.emplace_back("fingerprint", fingerprint);
    return Outcome::value(std::move(same));
  }
  fields.emplace_back("fingerprint", fingerprint);
  return Outcome::value(std::move(root));
}

Outcome vault_list_folder(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  auto opened = open_listed_folder(path);
  if (auto* refused = std::get_if<Outcome>(&opened)) return std::move(*refused);
  TreeWalk walk(path);
  if (int err = walk.run(std::get<int>(opened), false); err != 0) return Error::os(err);
  Json root = Json::object();
  auto& fields = root.get_ref<Json::object_t&>();
  fields.reserve(4);
  fields.emplace_back("kind", "folder");
  fields.emplace_back("name", root_name_of(path));
  fields.emplace_back("path", text::to_valid_utf8(path));
  fields.emplace_back("children", walk.root_children(false));
  return Outcome::value(std::move(root));
}

}  // namespace penrik::files
