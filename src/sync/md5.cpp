/*
 * Computes an MD5 digest over bytes fed in pieces, through OpenSSL's EVP interface. The
 * constructor readies the context, update may run as often as needed, and hex finishes the digest,
 * so it comes last and once per object.
 */
#include "sync/md5.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace penrik::sync {

struct Md5::Ctx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : ctx_(std::make_unique<Ctx>()) {
  // Without a digest context nothing could be compared; that is not a state to run on.
  if (ctx_->ctx == nullptr || EVP_DigestInit_ex(ctx_->ctx, EVP_md5(), nullptr) != 1) std::abort();
}

Md5::~Md5() = default;

void Md5::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->ctx, bytes.data(), bytes.size());
}

std::string Md5::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->ctx, digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // High half first, so 0x0a gives "0a" and leading zeros stay.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string md5_hex(std::string_view bytes) {
  Md5 md5;
  md5.update(bytes);
  return md5.hex();
}

}  // namespace penrik::sync
