#pragma once
// The desktop sign-in: Google's consent page in the default browser, the redirect
// received on a listener bound to 127.0.0.1, the code exchanged with PKCE and the
// tokens stored. The listener takes one redirect whose state matches this sign-in
// and is closed however the sign-in ends.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "config/google_endpoints.h"
#include "lib/error.h"

namespace penrik::google {

inline constexpr std::string_view kSignInTimedOut = "Timed out waiting for Google sign-in.";
inline constexpr std::string_view kStateMismatch =
    "The sign-in reply did not match this request, so it was stopped (possible CSRF).";
inline constexpr std::string_view kNoRefreshToken =
    "Google did not return a refresh token (try removing app access and reconnecting).";
inline constexpr std::string_view kSuccessPage =
    "<!doctype html><meta charset=utf-8><title>Penrik</title><body "
    "style='font-family:sans-serif;text-align:center;padding-top:3em'><h2>\u2713 Connected to "
    "Penrik</h2><p>You can close this tab and return to the app.</p>";

// Hands a URL to the default browser without waiting for it.
using UrlOpener = std::function<Result<void>(const std::string& url)>;

struct LoopbackOptions {
  std::chrono::milliseconds deadline{180'000};
  // How long an open connection may take to send its request line.
  std::chrono::milliseconds line_time{5'000};
  std::chrono::milliseconds poll{150};
};

// "<!doctype html><meta charset=utf-8><body><p>{}</p>" with the message HTML-escaped.
std::string error_page(std::string_view message);

Result<void> loopback_sign_in(const UrlOpener& open_url, const LoopbackOptions& options = {});

}  // namespace penrik::google
