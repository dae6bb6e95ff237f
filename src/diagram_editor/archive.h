#pragma once
// The editor's archive: opened once, its directory read then, its entries read one at
// a time under one lock (the archive has one file position).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace penrik::diagram_editor {

class DrawioArchive {
 public:
  // Opens the file and reads its directory; nothing when it is missing, unreadable or
  // not a ZIP archive.
  static std::unique_ptr<DrawioArchive> open(const std::filesystem::path& file);
  ~DrawioArchive();
  DrawioArchive(const DrawioArchive&) = delete;
  DrawioArchive& operator=(const DrawioArchive&) = delete;

  // The whole entry of that exact name; nothing when there is none, it is a folder,
  // or it cannot be read (encrypted, an unknown method, damaged data, a wrong CRC),
  // and for every entry once a read failed half-way while holding the lock.
  std::optional<std::string> read(std::string_view name) const;

 private:
  explicit DrawioArchive(zip* archive) : zip_(archive) {}
  std::optional<std::string> read_locked(std::string_view name) const;

  zip* zip_;
  mutable std::mutex mu_;
  mutable bool broken_ = false;  // a read ended by an exception with the lock held
};

}  // namespace penrik::diagram_editor
