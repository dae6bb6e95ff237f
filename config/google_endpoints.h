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

// The origin ("http://127.0.0.1:8123") when `text` is an http origin on a loopback
// address with nothing after the port; nothing otherwise.
std::optional<std::string> loopback_origin(std::string_view text);

// The two bases under `origin`, with their paths.
DriveEndpoints drive_endpoints_at(std::string_view origin);

// Google's addresses, or those under PENRIK_GOOGLE_ORIGIN. A value that is not a
// loopback http origin is ignored with one line on standard error.
DriveEndpoints drive_endpoints();

}  // namespace penrik::config
