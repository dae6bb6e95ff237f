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

  // Only the short parts that can be an extension are lower-cased: a name may be as
  // long as the page cares to send.
  static const std::size_t longest = std::max_element(BINARY_EXTENSIONS.begin(), BINARY_EXTENSIONS.end(),
                                                       [](std::string_view a, std::string_view b) {
                                                         return a.size() < b.size();
                                                       })->size();
  auto listed = [](std::string_view part) {
    return part.size() <= longest && is_binary_extension(text::ascii_lower(part));
  };

  // The extension follows the last dot, unless that dot opens the name.
  const std::size_t dot = name->rfind('.');
  if (dot != std::string::npos && dot != 0 && listed(name->substr(dot + 1))) return false;
  // A file whose whole name is a listed extension ("png", ".png") is binary too.
  std::string_view bare = *name;
  if (!bare.empty() && bare.front() == '.') bare.remove_prefix(1);
  return !listed(bare);
}

}  // namespace penrik::files
