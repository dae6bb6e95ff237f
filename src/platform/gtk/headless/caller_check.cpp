/*
 * Decides from plain strings and flags whether a page call, an asset request or a navigation is
 * let through. Calls need both the page's address in the main view and the run's token; assets are
 * judged by origin, or by a secret in the query when there is none. Secrets are compared through
 * same_secret. Nothing is kept between calls.
 */
#include "platform/gtk/headless/caller_check.h"

#include <sys/random.h>

#include "config/app_config.h"

namespace penrik::platform {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string random_secret() {
  unsigned char raw[32];
  // getrandom may give fewer bytes than asked, so `got` counts what is filled and the next round
  // continues behind it.
  std::size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first: 0x3f becomes "3f", so 32 bytes make 64 digits.
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool same_secret(std::string_view given, std::string_view secret) {
  // An empty secret matches nothing, not even an empty `given`, so an unset token admits no one.
  if (given.size() != secret.size() || secret.empty()) return false;
  // Differences are gathered over the full length with no early exit, which would tell by its
  // timing how many leading characters were right.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < secret.size(); ++i) diff |= given[i] ^ secret[i];
  return diff == 0;
}

bool caller_allowed(std::string_view main_view_uri, std::string_view token_given,
                    std::string_view token) {
  // The added slash ends the origin, so a longer host name that merely begins with it does not
  // match.
  if (!starts_with(main_view_uri, std::string(config::kPageOrigin) + "/")) return false;
  return same_secret(token_given, token);
}

bool scheme_caller_allowed(const SchemeCall& call, std::string_view token) {
  const bool origin_ok = call.origin == nullptr || std::string_view(call.origin) == config::kPageOrigin;
  return call.method == "POST" && origin_ok && call.from_main_view &&
         caller_allowed(call.main_view_uri, call.token_given, token);
}

AssetAccess asset_access(const char* origin, std::string_view query, std::string_view secret) {
  // A given origin settles the matter alone; the query is not consulted then.
  if (origin != nullptr) {
    return std::string_view(origin) == config::kPageOrigin ? AssetAccess::allowed
                                                           : AssetAccess::foreign_origin;
  }
  // Takes one pair per round: "a=1&k=S" yields "a=1", then "k=S". Without a further '&', substr(0,
  // npos) is the whole rest and the loop ends after it.
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (starts_with(pair, "k=") && same_secret(pair.substr(2), secret)) return AssetAccess::allowed;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return AssetAccess::no_secret;
}

bool navigation_allowed(std::string_view uri, bool main_frame) {
  const std::string own = std::string(config::kPageOrigin) + "/";
  if (starts_with(uri, own)) return true;
  if (main_frame) return false;
  // These strings are named because the list below holds only views of them, which must stay valid
  // through the loop.
  const std::string diagram = std::string(config::kDiagramScheme) + ":";
  const std::string preview = std::string(config::kPreviewScheme) + ":";
  for (std::string_view ok : {std::string_view("about:"), std::string_view("data:"),
                              std::string_view("blob:"), std::string_view(diagram),
                              std::string_view(preview)}) {
    if (starts_with(uri, ok)) return true;
  }
  return false;
}

}  // namespace penrik::platform
