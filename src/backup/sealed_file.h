#pragma once
// The encrypted backup file: "PENRIKBK", a version byte, the header length and the
// `LockHeader` JSON (the preamble, associated data of every piece), then the archive
// cut into pieces of `chunk` bytes, each sealed with AES-256-GCM. The nonce is the
// 7-byte prefix, the big-endian piece number and a last-piece flag.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/sink.h"
#include "crypto/aead.h"
#include "lib/error.h"

namespace penrik::backup {

inline constexpr std::string_view kMagic = "PENRIKBK";
inline constexpr std::uint32_t kBackupIterations = 600000;
inline constexpr std::uint64_t kBackupChunk = 1048576;
inline constexpr std::uint64_t kMinChunk = 1024;
inline constexpr std::uint64_t kMaxChunk = 67108864;

inline constexpr std::string_view kDamaged = "The backup file is damaged.";
inline constexpr std::string_view kNewerVersion =
    "This backup was made by a newer version of Penrik. Update Penrik to restore it.";
inline constexpr std::string_view kAltered = "Wrong password, or the backup file has been altered.";
inline constexpr std::string_view kCannotEncrypt = "Could not encrypt the backup.";

struct LockHeader {
  std::string kdf = "PBKDF2-SHA256";
  std::uint32_t iterations = 0;
  std::string salt;   // base64
  std::string nonce;  // base64 of the 7-byte prefix
  std::string cipher = "AES-256-GCM STREAM-BE32";
  std::uint64_t chunk = 0;
};

// Compact JSON, keys in their fixed order.
std::string lock_header_json(const LockHeader& h);
// The header as a reader takes it: every key once, exact types; other keys skipped.
// Nothing when it is no such header; the values are checked by the reader.
std::optional<LockHeader> read_lock_header(std::string_view text);

// Seals everything written to it into `out`, piece by piece; `finish` seals the
// final piece. At most one piece is held in memory.
class SealingSink : public Sink {
 public:
  static Result<std::unique_ptr<SealingSink>> start(Sink& out, std::string_view password,
                                                    std::uint32_t iterations, std::uint64_t chunk);
  ~SealingSink() override;
  Result<void> write(std::string_view bytes) override;
  Result<void> finish();

 private:
  SealingSink(Sink& out, std::uint64_t chunk);
  Result<void> seal_piece(bool last);

  Sink& out_;
  std::uint64_t chunk_;
  std::string preamble_;
  unsigned char nonce_[crypto::kNonceSize] = {};
  std::uint64_t number_ = 0;
  std::string plain_;
  std::string sealed_;
  crypto::Key key_;
  std::unique_ptr<crypto::Gcm> gcm_;
};

// True when the file begins with the magic; a shorter file is not encrypted.
Result<bool> is_encrypted_backup(const std::string& path);

// Seals a complete archive file into `dest` (created or emptied, 0600, synced).
Result<void> seal_backup_file(const std::string& zip_path, const std::string& dest,
                              std::string_view password, std::uint32_t iterations,
                              std::uint64_t chunk);

// Checks an encrypted backup read from `in` and writes the archive it holds to `out`.
Result<void> unseal_backup(int in, std::string_view password, Sink& out);
Result<void> unseal_backup_file(const std::string& path, std::string_view password,
                                const std::string& out_path);

}  // namespace penrik::backup
