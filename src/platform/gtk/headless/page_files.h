#pragma once
// The page's files embedded in the executable: looked up by path and unpacked.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "config/app_config.h"

namespace penrik::platform {

using config::PageFile;

class PageFiles {
 public:
  explicit PageFiles(std::span<const PageFile> files);
  // The file at "/path", or nothing.
  const PageFile* find(std::string_view key) const;

 private:
  std::unordered_map<std::string_view, const PageFile*> by_key_;
};

// The unpacked content of a file, or nothing when the data is damaged.
std::optional<std::string> unpack_page_file(const PageFile& f);

}  // namespace penrik::platform
