/*
 * Answers permission questions from a table that maps an operation's key to its grants. Both entry
 * points look up the key and stop at the first grant that matches, one by window label, the other
 * by address pattern. A key absent from the table, or one without a matching grant, is refused.
 */
#include "platform/gtk/headless/permissions.h"

#include <string>

namespace penrik::platform {
namespace {

bool label_matches(const std::string& pattern, std::string_view label) {
  if (pattern == "*") return true;
  return pattern == label;
}

// "**" matches any run of characters; the table's patterns need nothing more.
bool glob_match(std::string_view pattern, std::string_view text) {
  auto star = pattern.find("**");
  if (star == std::string_view::npos) return pattern == text;
  std::string_view head = pattern.substr(0, star), tail = pattern.substr(star + 2);
  // Keeps head and tail from sharing characters: for "ab**ba" the text "aba" has 3 characters
  // against 4 and fails, though it starts with "ab" and ends with "ba".
  if (text.size() < head.size() + tail.size()) return false;
  return text.substr(0, head.size()) == head && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool permission_allows(const config::PermissionTable& table, std::string_view key,
                       std::string_view label, bool local_origin) {
  auto it = table.find(std::string(key));
  if (it == table.end()) return false;
  for (const config::Grant& g : it->second) {
    if (g.local_origin_only && !local_origin) continue;
    for (const auto& w : g.windows) {
      if (label_matches(w, label)) return true;
    }
  }
  return false;
}

bool url_in_scope(const config::PermissionTable& table, std::string_view key,
                  std::string_view url) {
  auto it = table.find(std::string(key));
  if (it == table.end()) return false;
  for (const config::Grant& g : it->second) {
    for (const auto& pattern : g.url_scope) {
      if (glob_match(pattern, url)) return true;
    }
  }
  return false;
}

}  // namespace penrik::platform
