/*
 * Stands in for a real folder side in sync tests, so that a test can steer what a run meets. The
 * file operations and the lock write first look their name up in a mutex-guarded set; a name found
 * there gives an error before the folder is touched, otherwise the call goes on to FolderRemote.
 * Change-token and identity answers come straight from the public fields, which have no lock, so
 * set them before a run starts.
 */
#pragma once
// A folder side that fails chosen operations on demand and can play a remote with a
// change token and an identity.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "sync/folder_remote.h"

namespace penrik::testing {

class TestRemote : public sync::FolderRemote {
 public:
  using FolderRemote::FolderRemote;

  // Operation names: "list", "read", "write", "remove", "read_if_exists", "write_lock".
  void fail(const std::string& op) {
    std::lock_guard lock(mu_);
    failing_.insert(op);
  }
  // Takes the mutex for the lookup alone, so a slow folder operation never blocks fail() or
  // another worker's check.
  bool failing(const std::string& op) {
    std::lock_guard lock(mu_);
    return failing_.count(op) > 0;
  }

  std::uint8_t unchanged_answer = sync::kTokenUnknown;
  std::optional<std::string> token;
  std::optional<std::string> saved_token;
  std::optional<std::string> identity;
  std::atomic<int> lock_writes{0};
  std::function<void()> on_list;  // runs at the start of every listing

  Result<sync::Listing> list_files() override {
    // The hook runs before the failure check and the real listing, so files it changes show up in
    // this listing.
    if (on_list) on_list();
    if (failing("list")) return Error{"list failed"};
    return FolderRemote::list_files();
  }
  Result<std::string> read_file(const std::string& rel) override {
    if (failing("read")) return Error{"read failed"};
    return FolderRemote::read_file(rel);
  }
  Result<void> write_file(const std::string& rel, std::string_view bytes) override {
    if (failing("write")) return Error{"write failed"};
    return FolderRemote::write_file(rel, bytes);
  }
  Result<void> remove_file(const std::string& rel) override {
    if (failing("remove")) return Error{"remove failed"};
    return FolderRemote::remove_file(rel);
  }
  Result<std::optional<std::string>> read_file_if_exists(const std::string& rel) override {
    if (failing("read_if_exists")) return Error{"read_if_exists failed"};
    return FolderRemote::read_file_if_exists(rel);
  }
  std::uint8_t unchanged_since_token() override { return unchanged_answer; }
  std::optional<std::string> fetch_change_token() override { return token; }
  void save_change_token(const std::string& t) override { saved_token = t; }
  std::optional<std::string> remote_identity() override { return identity; }
  Result<void> write_lock(const std::string& line) override {
    if (failing("write_lock")) return Error{"lock write failed"};
    // Counts writes that passed the failure check, whether or not the folder write then succeeds.
    ++lock_writes;
    return FolderRemote::write_file(kLock, line);
  }
  // The lock goes past the failures chosen for the files.
  Result<std::vector<sync::LockFile>> read_locks() override {
    auto text = FolderRemote::read_file(kLock);
    // Any read error counts as no lock being there.
    if (!text) return std::vector<sync::LockFile>{};
    return std::vector<sync::LockFile>{sync::LockFile{kLock, *text, 0}};
  }
  Result<void> remove_lock(const std::string&) override { return FolderRemote::remove_file(kLock); }
  static constexpr const char* kLock = ".penrik-sync.lock";

 private:
  std::mutex mu_;
  std::set<std::string> failing_;
};

}  // namespace penrik::testing
