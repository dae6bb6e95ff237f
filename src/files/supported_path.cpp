#include "files/supported_path.h"

#include <algorithm>
#include <optional>
#include <string>

#include "lib/text.h"

namespace penrik::files {
namespace {

// The last name of a path, as the standard path rules see it: empty parts and "."
// parts are skipped, so "a/b/" and "a/b/." both end in "b". Nothing when the path
// has no name at its end (empty, a root, ".", or "..").
std::optional<std::string_view> last_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(i, slash - i);
    if (!part.empty() && part != ".") last = part;
    i = slash + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

bool is_binary_extension(std::string_view candidate) {
  return std::find(BINARY_EXTENSIONS.begin(), BINARY_EXTENSIONS.end(), candidate) !=
         BINARY_EXTENSIONS.end();
}

}  // namespace

bool is_supported_path(std::string_view path) {
  auto name = last_name(path);
  if (!name || !text::is_valid_utf8(*name)) return true;

  const std::string lower = text::ascii_lower(*name);

  // The extension follows the last dot, unless that dot opens the name.
  std::size_t dot = lower.rfind('.');
  if (dot != std::string::npos && dot != 0 &&
      is_binary_extension(std::string_view(lower).substr(dot + 1))) {
    return false;
  }
  // A file whose whole name is a listed extension ("png", ".png") is binary too.
  std::string_view bare = lower;
  if (!bare.empty() && bare.front() == '.') bare.remove_prefix(1);
  return !is_binary_extension(bare);
}

}  // namespace penrik::files
