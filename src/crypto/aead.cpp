/*
 * Derives a key from a password and seals or opens messages with AES-256-GCM through OpenSSL's EVP
 * calls. Gcm keeps one cipher context and starts it afresh with key and nonce for each message.
 * Both seal and open pass the associated data and then the text through feed, and the tag sits
 * after the ciphertext.
 */
#include "crypto/aead.h"

#include <climits>

namespace penrik::crypto {

namespace {
const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
// OpenSSL takes lengths as int; bigger inputs are fed in slices.
constexpr std::size_t kSlice = 1u << 30;

// Feeds associated data (no output) or text (output at `out`) to the cipher.
bool feed(EVP_CIPHER_CTX* c, bool encrypt, std::string_view in, unsigned char* out,
          std::size_t& written) {
  int n = 0;
  for (std::size_t at = 0; at < in.size(); at += kSlice) {
    const int len = static_cast<int>(std::min(kSlice, in.size() - at));
    // A null `out` tells OpenSSL that the bytes are associated data; `written` then stays as it
    // was, so the text's output starts at 0.
    unsigned char* dst = out == nullptr ? nullptr : out + written;
    const int ok = encrypt ? EVP_EncryptUpdate(c, dst, &n, bytes(in) + at, len)
                           : EVP_DecryptUpdate(c, dst, &n, bytes(in) + at, len);
    if (ok != 1) return false;
    if (out != nullptr) written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool derive_key(std::string_view password, std::string_view salt, std::uint32_t iterations,
                Key& key) {
  // The lengths and the count are narrowed to int below, so larger ones are refused here.
  if (iterations == 0 || iterations > INT_MAX || password.size() > INT_MAX ||
      salt.size() > INT_MAX) {
    return false;
  }
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt),
                           static_cast<int>(salt.size()), static_cast<int>(iterations),
                           EVP_sha256(), static_cast<int>(key.bytes.size()), key.bytes.data()) == 1;
}

// Only a reference to the key is kept, so the Key must outlive the Gcm. A context that could not
// be allocated shows up as false from seal and open.
Gcm::Gcm(const Key& key) : ctx_(EVP_CIPHER_CTX_new()), key_(key) {}

bool Gcm::seal(const unsigned char* nonce, std::string_view aad, std::string_view plain,
               std::string& out) {
  EVP_CIPHER_CTX* c = ctx_.get();
  if (c == nullptr ||
      EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key_.bytes.data(), nonce) != 1) {
    return false;
  }
  std::size_t written = 0;
  if (!feed(c, true, aad, nullptr, written)) return false;
  const std::size_t start = out.size();
  // GCM output is as long as its input, so 5 plain bytes add 21: 5 of ciphertext, then 16 of tag.
  out.resize(start + plain.size() + kTagSize);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + start;
  int n = 0;
  if (!feed(c, true, plain, dst, written) || EVP_EncryptFinal_ex(c, dst + written, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagSize, dst + plain.size()) != 1) {
    out.resize(start);
    return false;
  }
  return true;
}

bool Gcm::open(const unsigned char* nonce, std::string_view aad, std::string_view sealed,
               std::string& out) {
  EVP_CIPHER_CTX* c = ctx_.get();
  if (c == nullptr || sealed.size() < kTagSize ||
      EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key_.bytes.data(), nonce) != 1) {
    return false;
  }
  std::size_t written = 0;
  if (!feed(c, false, aad, nullptr, written)) return false;
  const std::size_t body = sealed.size() - kTagSize;
  const std::size_t start = out.size();
  out.resize(start + body);
  auto* dst = reinterpret_cast<unsigned char*>(out.data()) + start;
  unsigned char tag[kTagSize];
  std::copy(sealed.end() - kTagSize, sealed.end(), tag);
  int n = 0;
  // The plaintext is already in `out` before EVP_DecryptFinal_ex compares the tag, so nothing may
  // be used until `ok` is known. The wipe has to come before the resize, which shortens the string
  // without clearing it.
  const bool ok = feed(c, false, sealed.substr(0, body), dst, written) &&
                  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                  EVP_DecryptFinal_ex(c, dst + written, &n) == 1;
  if (!ok) {
    wipe(dst, body);
    out.resize(start);
  }
  return ok;
}

}  // namespace penrik::crypto
