#pragma once
// Signing in to Google: the shared parts of both flows (the PKCE verifier and
// challenge, the random state, the authorization address) and the cancel counter
// a waiting browser sign-in watches.
#include <cstdint>
#include <string>
#include <string_view>

#include "google/form.h"
#include "lib/error.h"

namespace penrik::google {

inline constexpr std::string_view kSignInCancelled = "Sign-in cancelled.";
inline constexpr std::string_view kWorkerCrashed = "Background worker crashed";
inline constexpr std::string_view kNotConfigured =
    "Google sign-in is not available in this build: it was built without a Google OAuth "
    "client.";

// Increased by Cancel and by the start of each browser sign-in; a waiting sign-in
// ends when the value it made is no longer current.
std::uint64_t begin_sign_in_generation();
void cancel_sign_in();
bool sign_in_current(std::uint64_t generation);

// `n` random bytes from OpenSSL as base64url without padding: 32 for a code
// verifier (43 characters), 16 for a state (22).
Result<std::string> pkce_verifier(std::size_t n);
// base64url(SHA-256(verifier)) without padding.
std::string pkce_challenge(std::string_view verifier);
// The authorization address: client, redirect, code response, the Drive file scope,
// the S256 challenge, offline access and the consent prompt (so a refresh token
// comes back every time), then the state.
std::string auth_url(std::string_view auth_endpoint, std::string_view client_id,
                     std::string_view challenge, std::string_view state,
                     std::string_view redirect_uri);

}  // namespace penrik::google
