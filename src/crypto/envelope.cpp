/*
 * Seals a text under a password into a small JSON envelope and opens such envelopes again. Sealing
 * draws a fresh salt and nonce, derives the key, runs Gcm::seal and formats the record. On the way
 * back envelope_from_json checks the field types, then decrypt_config_backup checks the contents
 * before it derives the key and calls Gcm::open. The small readers return a reason on failure and
 * nothing on success, so a true result from them means trouble.
 */
#include "crypto/envelope.h"

#include <fmt/format.h>

#include <limits>

#include "crypto/aead.h"
#include "crypto/base64.h"
#include "crypto/random.h"
#include "files/base64.h"
#include "lib/text.h"
#include "lib/json_text.h"

namespace penrik::crypto {

namespace {

// One text for both cases, because a tag that does not match cannot tell them apart.
constexpr std::string_view kAltered = "Wrong password, or the backup file has been altered.";

std::optional<std::string> read_text(const Json& fields, const char* key, std::string& out) {
  const Json& v = fields.at(key);
  if (!v.is_string()) return fmt::format("invalid type: {}, expected a string", describe_json_value(v));
  out = v.get<std::string>();
  return std::nullopt;
}

// A whole number that does not fit, such as -1 or 4294967296, is an invalid value; a fraction or a
// string is an invalid type.
std::optional<std::string> read_u32(const Json& fields, const char* key, std::uint32_t& out) {
  const Json& v = fields.at(key);
  if (v.is_number_unsigned() &&
      v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return std::nullopt;
  }
  if (v.is_number_integer()) return fmt::format("invalid value: {}, expected u32", describe_json_value(v));
  return fmt::format("invalid type: {}, expected u32", describe_json_value(v));
}

std::optional<std::string> decode(std::string_view text, std::string& out) {
  auto d = files::base64_decode(text);
  if (auto* bytes = std::get_if<std::string>(&d)) {
    out = std::move(*bytes);
    return std::nullopt;
  }
  return std::get<files::Base64Fault>(d).description;
}

}  // namespace

// Values go in without JSON escaping, which suits the fixed words and base64 that
// encrypt_config_backup passes.
std::string envelope_text(const EncryptedBackup& e) {
  return fmt::format(
      "{{\n  \"app\": \"{}\",\n  \"kind\": \"{}\",\n  \"version\": {},\n  \"kdf\": \"{}\",\n"
      "  \"iterations\": {},\n  \"salt\": \"{}\",\n  \"iv\": \"{}\",\n  \"cipher\": \"{}\",\n"
      "  \"data\": \"{}\"\n}}",
      e.app, e.kind, e.version, e.kdf, e.iterations, e.salt, e.iv, e.cipher, e.data);
}

std::variant<EncryptedBackup, std::string> envelope_from_json(const Json& fields) {
  EncryptedBackup e;
  std::optional<std::string> reason;
  // The chain stops at the first field that fails, so the order here decides which reason is
  // reported.
  if ((reason = read_text(fields, "app", e.app)) || (reason = read_text(fields, "kind", e.kind)) ||
      (reason = read_u32(fields, "version", e.version)) ||
      (reason = read_text(fields, "kdf", e.kdf)) ||
      (reason = read_u32(fields, "iterations", e.iterations)) ||
      (reason = read_text(fields, "salt", e.salt)) || (reason = read_text(fields, "iv", e.iv)) ||
      (reason = read_text(fields, "cipher", e.cipher)) ||
      (reason = read_text(fields, "data", e.data))) {
    return *reason;
  }
  return e;
}

Result<std::string> encrypt_config_backup(std::string_view plaintext, std::string_view password) {
  // A new salt for each envelope gives a new key even when the password is the same.
  auto salt = os_random_bytes(16);
  if (!salt) return salt.error();
  auto iv = os_random_bytes(kNonceSize);
  if (!iv) return iv.error();
  Key key;
  if (!derive_key(password, *salt, kEnvelopeIterations, key)) {
    return Error{"Could not encrypt the backup."};
  }
  std::string sealed;
  Gcm gcm(key);
  if (!gcm.seal(reinterpret_cast<const unsigned char*>(iv->data()), {}, plaintext, sealed)) {
    return Error{"Could not encrypt the backup."};
  }
  EncryptedBackup e{"penrik",
                    "penrik-config-backup-encrypted",
                    1,
                    "PBKDF2-SHA256",
                    kEnvelopeIterations,
                    base64_encode(*salt),
                    base64_encode(*iv),
                    "AES-GCM",
                    base64_encode(sealed)};
  return envelope_text(e);
}

Result<std::string> decrypt_config_backup(const EncryptedBackup& e, std::string_view password) {
  std::string salt, iv, data;
  if (decode(e.salt, salt)) return Error{"Backup file is damaged (salt)."};
  if (decode(e.iv, iv)) return Error{"Backup file is damaged (iv)."};
  if (decode(e.data, data)) return Error{"Backup file is damaged (data)."};
  // Gcm::open gets the nonce as a bare pointer without a length, so the size must be settled
  // before that call.
  if (iv.size() != kNonceSize) return Error{"Backup file is damaged (iv length)."};
  // No writer ever made an empty salt, and a huge count would stall for hours.
  if (salt.empty()) return Error{"Backup file is damaged (salt)."};
  // A count of 0 stands for the default of 600000; the limit itself, 10000000, is still accepted.
  const std::uint32_t iterations = e.iterations == 0 ? kEnvelopeIterations : e.iterations;
  if (iterations > kMaxIterations) return Error{"Backup file is damaged (iterations)."};
  Key key;
  if (!derive_key(password, salt, iterations, key)) return Error{std::string(kAltered)};
  std::string plain;
  Gcm gcm(key);
  // Data shorter than a tag ends here too, as open refuses it.
  if (!gcm.open(reinterpret_cast<const unsigned char*>(iv.data()), {}, data, plain)) {
    return Error{std::string(kAltered)};
  }
  // The tag has matched by now, so the password was right and only the contents are at fault.
  if (!text::is_valid_utf8(plain)) {
    wipe(plain.data(), plain.size());
    return Error{"Backup contents are not valid UTF-8."};
  }
  return plain;
}

Result<std::string> backup_passphrase() {
  auto bytes = os_random_bytes(24);
  if (!bytes) return bytes.error();
  // 24 bytes are eight full groups of three, so the text is 32 characters long.
  std::string text = base64url_encode_nopad(*bytes);
  wipe(bytes->data(), bytes->size());
  return text;
}

}  // namespace penrik::crypto
