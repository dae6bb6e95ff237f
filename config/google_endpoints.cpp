/*
 * Works out which Google addresses and client ids the program uses. An environment variable can
 * point Drive and sign-in at a server on this machine: loopback_origin filters its value, and the
 * functions ending in _at join that origin to the paths of the built-in addresses. Without an
 * accepted value, both fall back to the defaults of their result types. The environment is read
 * again each time, so a change takes effect at the next call.
 */
#include "config/google_endpoints.h"

#include <cstdio>
#include <cstdlib>

namespace penrik::config {
namespace {

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 5) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view path_of(std::string_view base) {
  // "https://host/drive/v3" -> "/drive/v3"
  auto scheme_end = base.find("://");
  auto slash = base.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
  return slash == std::string_view::npos ? std::string_view() : base.substr(slash);
}

}  // namespace

std::optional<std::string> loopback_origin(std::string_view text) {
  constexpr std::string_view kScheme = "http://";
  if (text.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  // The paths joined on later begin with a slash, so one left here would be doubled.
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  for (std::string_view host :
       {std::string_view("127.0.0.1"), std::string_view("localhost"), std::string_view("[::1]")}) {
    if (rest.substr(0, host.size()) != host) continue;
    std::string_view tail = rest.substr(host.size());
    // What follows the host must be nothing or a port of one to five digits: "localhost:8080"
    // passes, while "localhost.example", "localhost:" and "localhost/x" are refused.
    if (tail.empty() || (tail.front() == ':' && all_digits(tail.substr(1)))) {
      return std::string(kScheme) + std::string(rest);
    }
  }
  return std::nullopt;
}

DriveEndpoints drive_endpoints_at(std::string_view origin) {
  DriveEndpoints e;
  e.api_base = std::string(origin) + std::string(path_of(kDriveApiBase));
  e.upload_base = std::string(origin) + std::string(path_of(kDriveUploadBase));
  return e;
}

namespace {

// The test origin from the environment, when one is set and acceptable.
std::optional<std::string> test_origin() {
  const char* value = std::getenv(std::string(kGoogleOriginVariable).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  if (auto origin = loopback_origin(value)) return origin;
  std::fprintf(stderr,
               "%s ignored: only an http origin on 127.0.0.1, localhost or [::1] is taken\n",
               std::string(kGoogleOriginVariable).c_str());
  return std::nullopt;
}

// A variable set to an empty string counts as unset.
std::string setting(const char* variable, const char* built_in) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') return value;
  return built_in;
}

}  // namespace

DriveEndpoints drive_endpoints() {
  if (auto origin = test_origin()) return drive_endpoints_at(*origin);
  return {};
}

OAuthEndpoints oauth_endpoints_at(std::string_view origin) {
  OAuthEndpoints e;
  e.auth_url = std::string(origin) + std::string(path_of(kGoogleAuthUrl));
  e.token_url = std::string(origin) + std::string(path_of(kGoogleTokenUrl));
  return e;
}

OAuthEndpoints oauth_endpoints() {
  if (auto origin = test_origin()) return oauth_endpoints_at(*origin);
  return {};
}

// Each value is looked up by itself, so overriding the desktop id alone keeps the built-in secret.
GoogleClients google_clients() {
  GoogleClients c;
  c.desktop_id = setting("PENRIK_GOOGLE_DESKTOP_CLIENT_ID", PENRIK_GOOGLE_DESKTOP_CLIENT_ID);
  c.desktop_secret =
      setting("PENRIK_GOOGLE_DESKTOP_CLIENT_SECRET", PENRIK_GOOGLE_DESKTOP_CLIENT_SECRET);
  c.mobile_id = setting("PENRIK_GOOGLE_MOBILE_CLIENT_ID", PENRIK_GOOGLE_MOBILE_CLIENT_ID);
  return c;
}

}  // namespace penrik::config
