#pragma once
// The password cryptography of backups: PBKDF2-HMAC-SHA256 for the key and
// AES-256-GCM (12-byte nonce, 16-byte tag) for sealing.
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "crypto/secret.h"
#include "lib/error.h"

namespace penrik::crypto {

inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kNonceSize = 12;

// Fills `key` from the password's bytes as given (no normalisation), the salt and
// the iteration count (at least 1).
bool derive_key(std::string_view password, std::string_view salt, std::uint32_t iterations,
                Key& key);

// One AES-256-GCM context under one key, reused for every message of a stream.
class Gcm {
 public:
  explicit Gcm(const Key& key);
  // Appends the ciphertext and the tag to `out`; false when the cipher refuses.
  bool seal(const unsigned char* nonce, std::string_view aad, std::string_view plain,
            std::string& out);
  // Appends the plaintext to `out`; false when the tag does not match or the input is
  // shorter than a tag. On failure `out` is left as it was.
  bool open(const unsigned char* nonce, std::string_view aad, std::string_view sealed,
            std::string& out);

 private:
  struct Free {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  std::unique_ptr<EVP_CIPHER_CTX, Free> ctx_;
  const Key& key_;
};

}  // namespace penrik::crypto
