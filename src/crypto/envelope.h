#pragma once
// The older configuration envelope: one text sealed under a password, written as
// indented JSON of nine fields. The program only opens these now, but can still
// make them.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "lib/error.h"
#include "lib/json.h"

namespace penrik::crypto {

struct EncryptedBackup {
  std::string app;
  std::string kind;
  std::uint32_t version = 0;
  std::string kdf;
  std::uint32_t iterations = 0;
  std::string salt;
  std::string iv;
  std::string cipher;
  std::string data;
};

inline constexpr std::uint32_t kEnvelopeIterations = 600000;
// A larger count in a file would stall the program for hours: such a file is damaged.
inline constexpr std::uint32_t kMaxIterations = 10'000'000;

// The envelope text: eleven lines, no final line break.
std::string envelope_text(const EncryptedBackup& e);

// The record from the command's argument (an object with the nine fields by name);
// the reason when a field has the wrong type.
std::variant<EncryptedBackup, std::string> envelope_from_json(const Json& fields);

Result<std::string> encrypt_config_backup(std::string_view plaintext, std::string_view password);
Result<std::string> decrypt_config_backup(const EncryptedBackup& e, std::string_view password);

// "A strong random password": 24 random bytes, URL-safe base64 without padding.
Result<std::string> backup_passphrase();

}  // namespace penrik::crypto
