#pragma once
// Where the program reaches Google. The release build talks to Google's own
// addresses; a test points the program at its stand-in server with the environment
// variable PENRIK_GOOGLE_ORIGIN, which is taken only when it names an http origin on
// this machine (so no setting can carry a token off it). The paths stay the same.
#include <optional>
#include <string>
#include <string_view>

namespace penrik::config {

inline constexpr std::string_view kDriveApiBase = "https://www.googleapis.com/drive/v3";
inline constexpr std::string_view kDriveUploadBase = "https://www.googleapis.com/upload/drive/v3";
inline constexpr std::string_view kGoogleOriginVariable = "PENRIK_GOOGLE_ORIGIN";

struct DriveEndpoints {
  std::string api_base{kDriveApiBase};
  std::string upload_base{kDriveUploadBase};
};

// Google's OAuth 2.0 addresses and the one access the sign-in asks for.
inline constexpr std::string_view kGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kDriveFileScope = "https://www.googleapis.com/auth/drive.file";

struct OAuthEndpoints {
  std::string auth_url{kGoogleAuthUrl};
  std::string token_url{kGoogleTokenUrl};
};

// The OAuth clients of this build. They come from the build settings
// (PENRIK_GOOGLE_DESKTOP_CLIENT_ID, PENRIK_GOOGLE_DESKTOP_CLIENT_SECRET,
// PENRIK_GOOGLE_MOBILE_CLIENT_ID); an environment variable of the same name, when
// set, takes their place. Empty when neither gives one.
struct GoogleClients {
  std::string desktop_id;
  std::string desktop_secret;
  std::string mobile_id;
};
GoogleClients google_clients();

// The origin ("http://127.0.0.1:8123") when `text` is an http origin on a loopback
// address with nothing after the port; nothing otherwise.
std::optional<std::string> loopback_origin(std::string_view text);

// The two bases under `origin`, with their paths.
DriveEndpoints drive_endpoints_at(std::string_view origin);

// Google's addresses, or those under PENRIK_GOOGLE_ORIGIN. A value that is not a
// loopback http origin is ignored with one line on standard error.
DriveEndpoints drive_endpoints();

// The OAuth addresses under `origin`, with their paths.
OAuthEndpoints oauth_endpoints_at(std::string_view origin);
// Google's OAuth addresses, or those under PENRIK_GOOGLE_ORIGIN (taken as above).
OAuthEndpoints oauth_endpoints();

}  // namespace penrik::config
