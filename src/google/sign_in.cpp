/*
 * Supplies the random values, the PKCE challenge and the authorization URL, and keeps one atomic
 * counter for cancelling. A waiter holds the number it got when it began, and a later start or
 * cancel makes that number stale.
 */
#include "google/sign_in.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>

#include "config/google_endpoints.h"
#include "crypto/base64.h"

namespace penrik::google {
namespace {

std::atomic<std::uint64_t>& sign_in_counter() {
  static std::atomic<std::uint64_t> counter{0};
  return counter;
}

}  // namespace

// fetch_add returns the old value, hence the added 1: a counter at 4 goes to 5 and the caller gets
// 5.
std::uint64_t begin_sign_in_generation() { return sign_in_counter().fetch_add(1) + 1; }

void cancel_sign_in() { sign_in_counter().fetch_add(1); }

bool sign_in_current(std::uint64_t generation) { return sign_in_counter().load() == generation; }

Result<std::string> pkce_verifier(std::size_t n) {
  std::string bytes(n, '\0');
  // RAND_bytes reports success as 1; on any other result the buffer, which starts as zeros, must
  // not be encoded as a secret.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    return Error{"OS RNG unavailable"};
  }
  return crypto::base64url_encode_nopad(bytes);
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The hash covers the encoded verifier text, not its raw bytes, because that text is what the
  // token endpoint receives and hashes.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return crypto::base64url_encode_nopad(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string auth_url(std::string_view auth_endpoint, std::string_view client_id,
                     std::string_view challenge, std::string_view state,
                     std::string_view redirect_uri) {
  return std::string(auth_endpoint) + "?" + query_pair("client_id", client_id) + "&" +
         query_pair("redirect_uri", redirect_uri) + "&" + query_pair("response_type", "code") +
         "&" + query_pair("scope", config::kDriveFileScope) + "&" +
         query_pair("code_challenge", challenge) + "&" +
         query_pair("code_challenge_method", "S256") + "&" +
         query_pair("access_type", "offline") + "&" + query_pair("prompt", "consent") + "&" +
         query_pair("state", state);
}

}  // namespace penrik::google
