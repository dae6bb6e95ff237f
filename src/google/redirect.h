#pragma once
// The sign-in through the mobile client's redirect scheme: begin makes the PKCE
// values and keeps them as the one pending sign-in, complete takes the callback URL,
// checks its state against the pending one and exchanges the code without a client
// secret. The pending sign-in lives in memory only.
#include <string>
#include <string_view>

#include "lib/error.h"

namespace penrik::google {

inline constexpr std::string_view kNoCode = "No authorization code in the redirect";
inline constexpr std::string_view kNoState = "No state in the redirect";
inline constexpr std::string_view kNothingPending = "No Google sign-in is in progress";

// "{reversed client id}:/oauth2redirect": the mobile client id's domain labels in
// reverse order, a dot, then the id's part before its domain.
std::string redirect_scheme_uri();
// The authorization URL; the pending sign-in replaces any earlier one.
Result<std::string> begin_redirect_sign_in();
// Failures before the pending sign-in is taken leave it in place.
Result<void> complete_redirect_sign_in(std::string_view callback_url);

}  // namespace penrik::google
