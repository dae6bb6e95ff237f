#pragma once
// A sync side over a real folder that, like vfat or exFAT, does not tell names apart
// by letter case: a path reaches whatever entry matches it case-insensitively, and a
// new file keeps the case it was first written with.
#include <filesystem>
#include <string>

#include "lib/text.h"
#include "sync/folder_remote.h"

namespace penrik::testing {

class CaseFoldingRemote : public sync::SyncRemote {
 public:
  explicit CaseFoldingRemote(std::filesystem::path root) : inner_(root), root_(std::move(root)) {}

  Result<sync::Listing> list_files() override { return inner_.list_files(); }
  Result<std::string> read_file(const std::string& rel) override {
    return inner_.read_file(resolve(rel));
  }
  Result<void> write_file(const std::string& rel, std::string_view bytes) override {
    return inner_.write_file(resolve(rel), bytes);
  }
  Result<void> remove_file(const std::string& rel) override {
    return inner_.remove_file(resolve(rel));
  }
  Result<std::optional<std::string>> read_file_if_exists(const std::string& rel) override {
    return inner_.read_file_if_exists(resolve(rel));
  }
  std::uint8_t unchanged_since_token() override { return sync::kTokenUnknown; }
  std::optional<std::string> fetch_change_token() override { return std::nullopt; }
  void save_change_token(const std::string&) override {}
  std::optional<std::string> remote_identity() override { return std::nullopt; }
  std::optional<std::uint64_t> modified_ms(const std::string& rel) override {
    return inner_.modified_ms(resolve(rel));
  }
  Result<std::vector<sync::LockFile>> read_locks() override { return inner_.read_locks(); }
  Result<void> write_lock(const std::string& line) override { return inner_.write_lock(line); }
  Result<void> remove_lock(const std::string& name) override { return inner_.remove_lock(name); }

 private:
  // Each segment becomes the name of an existing entry equal to it but for case.
  std::string resolve(const std::string& rel) {
    std::filesystem::path dir = root_;
    std::string out;
    std::size_t start = 0;
    for (;;) {
      auto slash = rel.find('/', start);
      std::string seg = rel.substr(start, slash == std::string::npos ? rel.npos : slash - start);
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = e.path().filename().string();
        if (text::to_lower(name) == text::to_lower(seg)) {
          seg = name;
          break;
        }
      }
      out += out.empty() ? seg : "/" + seg;
      dir /= seg;
      if (slash == std::string::npos) return out;
      start = slash + 1;
    }
  }

  sync::FolderRemote inner_;
  std::filesystem::path root_;
};

}  // namespace penrik::testing
