#pragma once
// Buffers that hold passwords and keys are wiped before their memory is given back.
#include <openssl/crypto.h>

#include <array>
#include <string>
#include <string_view>

namespace penrik::crypto {

inline void wipe(void* p, std::size_t n) {
  if (n > 0) OPENSSL_cleanse(p, n);
}

// A 256-bit key, wiped when it goes.
struct Key {
  std::array<unsigned char, 32> bytes{};
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { wipe(bytes.data(), bytes.size()); }
};

// A copy of a password that is wiped when it goes.
class SecretText {
 public:
  explicit SecretText(std::string_view text) : text_(text) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(text_.data(), text_.size()); }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};

}  // namespace penrik::crypto
