#pragma once
// A sync side over a folder of this computer: the Knowledge Base folder or a sync
// folder that another service keeps in step.
#include <filesystem>
#include <functional>

#include "sync/remote.h"

struct stat;

namespace penrik::platform {
class Platform;
}

namespace penrik::sync {

// Removes one file by its full path; a file already gone counts as removed.
using DeleteCallback = std::function<Result<void>(const std::filesystem::path&)>;

class FolderRemote : public SyncRemote {
 public:
  // Without a callback, removal deletes the file directly.
  explicit FolderRemote(std::filesystem::path root, DeleteCallback delete_callback = nullptr);

  const std::filesystem::path& root() const { return root_; }
  void set_delete_callback(DeleteCallback cb) { delete_callback_ = std::move(cb); }

  Result<Listing> list_files() override;
  Result<std::string> read_file(const std::string& rel) override;
  Result<void> write_file(const std::string& rel, std::string_view bytes) override;
  Result<void> remove_file(const std::string& rel) override;
  Result<std::optional<std::string>> read_file_if_exists(const std::string& rel) override;
  std::uint8_t unchanged_since_token() override { return kTokenUnknown; }
  std::optional<std::string> fetch_change_token() override { return std::nullopt; }
  void save_change_token(const std::string&) override {}
  std::optional<std::string> remote_identity() override { return std::nullopt; }
  std::optional<std::uint64_t> modified_ms(const std::string& rel) override;
  Result<std::vector<LockFile>> read_locks() override;
  Result<void> write_lock(const std::string& line) override;
  Result<void> remove_lock(const std::string& name) override;

 private:
  std::filesystem::path root_;
  DeleteCallback delete_callback_;
};

// Names no side lists or looks into: beginning with "." or ending with ".part".
bool skipped_name(std::string_view name);
// A file's modification time in milliseconds since 1970; 0 before 1970.
std::uint64_t mtime_ms_of(const struct stat& st);

// Moves the file to the desktop's trash; when the trash refuses, deletes it.
Result<void> move_to_recycle_bin(platform::Platform& platform, const std::filesystem::path& full);

// Sends the remote's removals to the trash.
void make_delete_callback(FolderRemote& remote, platform::Platform& platform);

// Every regular file below `root` that the sync sees, hashed in chunks on up to
// `threads` threads (0: one per core). Links are not followed; pipes, sockets and
// devices are skipped, and so is a name that is not UTF-8 (with a warning).
Result<Listing> scan_folder(const std::filesystem::path& root, unsigned threads = 0);

}  // namespace penrik::sync
