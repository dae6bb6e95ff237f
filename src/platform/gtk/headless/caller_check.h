#pragma once
// Who may call the program's commands and read its local files: the rules, free of
// the toolkit so they can be tested alone.
#include <string>
#include <string_view>

namespace penrik::platform {

// A fresh random secret of 64 hex digits.
std::string random_secret();

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view given, std::string_view secret);

// A page call is taken when the main view shows the program's own page and the call
// carries this run's token, which only that page's top frame was given.
bool caller_allowed(std::string_view main_view_uri, std::string_view token_given,
                    std::string_view token);

// The same check for a call posted to the page's own scheme: a POST of the main view
// that carries the token, while the view shows the program's own page. The engine
// hands this scheme's requests over without their Origin header; one that names
// another origin ("null" for a sandboxed frame) is refused all the same.
struct SchemeCall {
  std::string_view method;
  const char* origin;  // the Origin header; null when there is none
  bool from_main_view;
  std::string_view main_view_uri;
  std::string_view token_given;
};
bool scheme_caller_allowed(const SchemeCall& call, std::string_view token);

// Requests of the asset scheme: the own page's fetches carry its origin; a request
// without one (an <img>) must carry the asset secret in the query "k=...".
enum class AssetAccess { allowed, foreign_origin, no_secret };
AssetAccess asset_access(const char* origin, std::string_view query, std::string_view secret);

// Where a frame may navigate: the main frame to the page's own scheme only; other
// frames also to inline content, the diagram scheme and the HTML preview's scheme.
bool navigation_allowed(std::string_view uri, bool main_frame);

}  // namespace penrik::platform
