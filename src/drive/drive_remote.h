#pragma once
// The Drive side of a sync run: a folder of the user's Google Drive reached by
// relative path. Drive knows items only by id, and one folder may hold several
// items of one name, so the remote maps paths to ids through a path cache that the
// listing fills and look-ups by name extend. One remote serves one run and is shared
// by the run's thread and its transfer workers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drive/google_records.h"
#include "drive/request.h"
#include "sync/remote.h"

namespace penrik::drive {

struct DriveCacheEntry {
  std::string id;
  std::uint64_t time_ms = 0;  // 0 for folders and for entries made by a look-up
  bool is_folder = false;
  bool operator==(const DriveCacheEntry&) const = default;
};

// Relative path ("/" between names, no leading "/") to what is known of it.
using PathMap = std::unordered_map<std::string, DriveCacheEntry>;

inline constexpr std::string_view kLockFileName = ".penrik-sync.lock";

class DriveRemote : public sync::SyncRemote {
 public:
  // `source`, when given, renews the token once when Drive refuses it. `root_id` is
  // the synchronised folder; `change_token_path` the installation's token file, or
  // none (the change-token shortcut is then off). `client`, when given, is a web
  // client whose kept connections the remote goes on using.
  DriveRemote(std::string access_token, TokenSource* source, std::string root_id,
              std::optional<std::filesystem::path> change_token_path,
              config::DriveEndpoints endpoints = {}, DriveLimits limits = {},
              std::shared_ptr<const web::Client> client = nullptr);

  Result<sync::Listing> list_files() override;
  Result<std::string> read_file(const std::string& rel) override;
  Result<void> write_file(const std::string& rel, std::string_view bytes) override;
  Result<void> remove_file(const std::string& rel) override;
  Result<std::optional<std::string>> read_file_if_exists(const std::string& rel) override;
  std::uint8_t unchanged_since_token() override;
  std::optional<std::string> fetch_change_token() override;
  void save_change_token(const std::string& token) override;
  std::optional<std::string> remote_identity() override { return root_id_; }
  std::optional<std::uint64_t> modified_ms(const std::string&) override { return std::nullopt; }
  Result<std::vector<sync::LockFile>> read_locks() override;
  Result<void> write_lock(const std::string& line) override;
  Result<void> remove_lock(const std::string& name) override;

  // Every child of a folder that is not in the trash, over all pages, in Drive's order.
  Result<std::vector<DriveFile>> list_drive_folder_page(const std::string& folder_id);
  // Appends every file below the folder to `listing` and records files and folders in
  // `map`; the older of two files of one path goes to the Drive trash.
  Result<void> walk_drive_tree(const std::string& folder_id, const std::string& prefix,
                               sync::Listing& listing, PathMap& map);
  // The item at a path, from the cache or by look-ups from the deepest cached folder
  // of the path; none when some name does not exist.
  Result<std::optional<DriveCacheEntry>> resolve_drive_path(const std::string& rel);
  // Replaces the content of an existing file.
  Result<void> upload_drive_media(const std::string& file_id, std::string_view bytes);
  // Makes a new file of that name in the parent with its content, in one request
  // that names an id made ahead, and records it under `rel`.
  Result<void> create_drive_file(const std::string& rel, const std::string& parent_id,
                                 const std::string& name, std::string_view bytes);
  // Moves an item to the Drive trash; an item already gone counts as done.
  Result<void> trash_drive_file(const std::string& item_id);

  std::optional<DriveCacheEntry> cached(const std::string& rel) const;
  const std::string& root_id() const { return root_id_; }
  DriveConnection& connection() { return conn_; }

 private:
  Result<std::optional<std::string>> download(const std::string& rel, bool missing_is_none);
  // The parent folder of a new item at a path ("" for none: the root), each missing
  // folder on the way found or created.
  Result<std::string> parent_folder_for(const std::optional<std::string>& parent_path);
  // The last look-up of a path on this thread found no item of its name in the parent
  // folder. Taken by the next write of that path on this thread, when the thread has
  // sent no request since and the answer is fresh (a transfer checks its target just
  // before writing): the parent's id, and the write makes the file without asking
  // Drive the same question again.
  void note_absent(const std::string& rel, const std::string& parent_id);
  std::optional<std::string> take_absent_parent(const std::string& rel);
  void cache_put(const std::string& rel, DriveCacheEntry entry);
  void cache_erase(const std::string& rel);

  DriveAuth auth_;
  std::string root_id_;
  std::optional<std::filesystem::path> change_token_path_;
  DriveConnection conn_;
  // Held while a missing folder is found or made, never with cache_mu_ waiting on it.
  std::mutex folder_mu_;
  mutable std::mutex cache_mu_;
  PathMap path_cache;
};

// Makes no request.
std::unique_ptr<DriveRemote> new_drive_remote(
    std::string access_token, TokenSource* source, std::string root_id,
    std::optional<std::filesystem::path> change_token_path, config::DriveEndpoints endpoints = {},
    DriveLimits limits = {}, std::shared_ptr<const web::Client> client = nullptr);

}  // namespace penrik::drive
