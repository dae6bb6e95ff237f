/*
 * Sealing and unsealing mirror each other here. SealingSink::start writes the preamble, write
 * gathers bytes into full pieces, and finish seals what is left with the last-piece flag;
 * unseal_backup reads the preamble back, derives the same key and opens the pieces in order. Both
 * sides must build the nonce from the same prefix, piece number and flag, and must pass the same
 * preamble bytes to each piece. A changed, moved or missing piece therefore fails to open.
 */
#include "backup/sealed_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "backup/fd.h"
#include "crypto/base64.h"
#include "crypto/envelope.h"
#include "crypto/random.h"
#include "files/base64.h"
#include "lib/json.h"

namespace penrik::backup {

namespace {

// 8 bytes of magic, 1 version byte and 4 bytes of header length.
constexpr std::size_t kPreambleFixed = 13;
constexpr std::uint32_t kLastNumber = 0xFFFFFFFFu;

// The number goes into bytes 7 to 10, highest byte first, so piece 258 gives 0, 0, 1, 2. Only its
// low 32 bits fit, which is why callers stop at kLastNumber.
void make_nonce(const unsigned char* prefix, std::uint64_t number, bool last, unsigned char* out) {
  std::memcpy(out, prefix, 7);
  out[7] = static_cast<unsigned char>(number >> 24);
  out[8] = static_cast<unsigned char>(number >> 16);
  out[9] = static_cast<unsigned char>(number >> 8);
  out[10] = static_cast<unsigned char>(number);
  out[11] = last ? 1 : 0;
}

Error damaged() {
  return Error{std::string(kDamaged)};
}

}  // namespace

std::optional<LockHeader> read_lock_header(std::string_view text) {
  Json j;
  int kdf = 0, iter = 0, salt = 0, nonce = 0, cipher = 0, chunk = 0;
  LockHeader h;
  bool ok = true;
  // Count keys as they come, so a repeated key is caught before the object folds it.
  auto cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
    // Depth 1 means the keys of the outermost object, so a "salt" nested inside some other value
    // is not counted.
    if (depth == 1 && ev == Json::parse_event_t::key) {
      const auto& k = parsed.get_ref<const std::string&>();
      int* seen = k == "kdf"          ? &kdf
                  : k == "iterations" ? &iter
                  : k == "salt"       ? &salt
                  : k == "nonce"      ? &nonce
                  : k == "cipher"     ? &cipher
                  : k == "chunk"      ? &chunk
                                      : nullptr;
      if (seen != nullptr && ++*seen > 1) ok = false;
    }
    return true;
  };
  try {
    j = Json::parse(text.begin(), text.end(), cb);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok || !j.is_object()) return std::nullopt;
  auto text_of = [&](const char* k, std::string& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  // The reader parses every non-negative whole number as unsigned; negative ones,
  // fractions and exponents are refused.
  auto uint_of = [&](const char* k, std::uint64_t max, std::uint64_t& out) {
    auto it = j.find(k);
    if (it == j.end() || !it->is_number_unsigned()) return false;
    out = it->get<std::uint64_t>();
    return out <= max;
  };

  std::uint64_t iterations = 0;
  // The limit on iterations makes the narrowing cast below lossless. Zero passes here and is
  // refused by unseal_backup.
  if (!text_of("kdf", h.kdf) || !uint_of("iterations", 0xFFFFFFFFu, iterations) ||
      !text_of("salt", h.salt) || !text_of("nonce", h.nonce) || !text_of("cipher", h.cipher) ||
      !uint_of("chunk", std::numeric_limits<std::uint64_t>::max(), h.chunk)) {
    return std::nullopt;
  }
  h.iterations = static_cast<std::uint32_t>(iterations);
  return h;
}

namespace {

std::optional<std::string> decode(std::string_view text) {
  auto d = files::base64_decode(text);
  if (auto* s = std::get_if<std::string>(&d)) return std::move(*s);
  return std::nullopt;
}

}  // namespace

std::string lock_header_json(const LockHeader& h) {
  // Every value is plain ASCII that JSON does not escape, so it is written as is.
  return "{\"kdf\":\"" + h.kdf + "\",\"iterations\":" + std::to_string(h.iterations) +
         ",\"salt\":\"" + h.salt + "\",\"nonce\":\"" + h.nonce + "\",\"cipher\":\"" + h.cipher +
         "\",\"chunk\":" + std::to_string(h.chunk) + "}";
}

SealingSink::SealingSink(Sink& out, std::uint64_t chunk) : out_(out), chunk_(chunk) {}

SealingSink::~SealingSink() {
  crypto::wipe(plain_.data(), plain_.size());
}

// The preamble is written last, so a failure to get random bytes or to derive the key leaves `out`
// untouched. The sink keeps a reference to `out`, which must outlive it.
Result<std::unique_ptr<SealingSink>> SealingSink::start(Sink& out, std::string_view password,
                                                        std::uint32_t iterations,
                                                        std::uint64_t chunk) {
  auto salt = crypto::os_random_bytes(16);
  if (!salt) return salt.error();
  auto prefix = crypto::os_random_bytes(7);
  if (!prefix) return prefix.error();
  std::unique_ptr<SealingSink> s(new SealingSink(out, chunk));
  LockHeader h;
  h.iterations = iterations;
  h.salt = crypto::base64_encode(*salt);
  h.nonce = crypto::base64_encode(*prefix);
  h.chunk = chunk;
  const std::string header = lock_header_json(h);
  s->preamble_.assign(kMagic);
  s->preamble_.push_back('\x01');
  const auto len = static_cast<std::uint32_t>(header.size());
  // The length is stored lowest byte first, unlike the piece number: a header of 300 bytes gives
  // 2C 01 00 00.
  for (int i = 0; i < 4; ++i) s->preamble_.push_back(static_cast<char>((len >> (8 * i)) & 0xFF));
  s->preamble_ += header;
  std::memcpy(s->nonce_, prefix->data(), 7);
  if (!crypto::derive_key(password, *salt, iterations, s->key_)) {
    return Error{std::string(kCannotEncrypt)};
  }
  s->gcm_ = std::make_unique<crypto::Gcm>(s->key_);
  s->plain_.reserve(chunk);
  s->sealed_.reserve(chunk + crypto::kTagSize);
  if (auto r = out.write(s->preamble_); !r) return r.error();
  return s;
}

Result<void> SealingSink::seal_piece(bool last) {
  // The highest number is reserved for a last piece, so an archive that reaches it can still be
  // finished. The counter has 64 bits, so going past the limit is seen here instead of wrapping to
  // a used nonce.
  if (!last && number_ >= kLastNumber) return Error{std::string(kCannotEncrypt)};
  if (number_ > kLastNumber) return Error{std::string(kCannotEncrypt)};
  unsigned char nonce[crypto::kNonceSize];
  make_nonce(nonce_, number_, last, nonce);
  sealed_.clear();
  // The preamble is authenticated with each piece, so a change to the salt, iterations or chunk
  // size in the file makes opening fail.
  if (!gcm_->seal(nonce, preamble_, plain_, sealed_)) return Error{std::string(kCannotEncrypt)};
  // Wiping must come before clear, which sets the size to zero and would leave nothing to wipe.
  crypto::wipe(plain_.data(), plain_.size());
  plain_.clear();
  // The number advances before the write, so a failed write cannot lead to the same nonce being
  // used for another piece.
  ++number_;
  return out_.write(sealed_);
}

Result<void> SealingSink::write(std::string_view bytes) {
  // With a chunk of 1024, a first write of 2500 bytes seals two pieces and leaves 452 bytes
  // waiting for the next write or for finish.
  while (!bytes.empty()) {
    const std::size_t take = std::min<std::size_t>(bytes.size(), chunk_ - plain_.size());
    plain_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    // A full piece is never the last one: an exact multiple ends with an empty piece.
    if (plain_.size() == chunk_) {
      if (auto r = seal_piece(false); !r) return r;
    }
  }
  return {};
}

// Must be called once, after the last write, even when nothing is waiting. Without it no piece
// carries the last flag, and unseal_backup answers kAltered. It does not flush the sink below;
// seal_backup_file does that with sync.
Result<void> SealingSink::finish() {
  return seal_piece(true);
}

// Only the magic is compared, so a backup with a damaged header or a newer version still answers
// true and gets its proper error from unseal_backup.
Result<bool> is_encrypted_backup(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Error::os(errno);
  char buf[8];
  auto n = fill(fd.get(), buf, sizeof buf);
  if (!n) return n.error();
  return *n == 8 && std::string_view(buf, 8) == kMagic;
}

Result<void> seal_backup_file(const std::string& zip_path, const std::string& dest,
                              std::string_view password, std::uint32_t iterations,
                              std::uint64_t chunk) {
  UniqueFd in(::open(zip_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Error::os(errno);
  UniqueFd out(::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) return Error::os(errno);
  FdSink file(out.get());
  auto sealer = SealingSink::start(file, password, iterations, chunk);
  if (!sealer) return sealer.error();
  // The read size is independent of the chunk size, as the sealer regroups the bytes.
  std::string buf(1 << 16, '\0');
  for (;;) {
    auto n = fill(in.get(), buf.data(), buf.size());
    if (!n) return n.error();
    if (*n == 0) break;
    if (auto r = (*sealer)->write(std::string_view(buf.data(), *n)); !r) return r;
  }
  if (auto r = (*sealer)->finish(); !r) return r;
  return file.sync();
}

Result<void> unseal_backup(int in, std::string_view password, Sink& out) {
  char fixed[kPreambleFixed];
  auto n = fill(in, fixed, sizeof fixed);
  if (!n) return n.error();
  if (*n < kPreambleFixed || std::string_view(fixed, 8) != kMagic) return damaged();
  // The version is checked before the length and the JSON, so a newer layout is reported as newer
  // rather than as damaged.
  if (fixed[8] != 1) return Error{std::string(kNewerVersion)};
  std::uint32_t hlen = 0;
  for (int i = 0; i < 4; ++i)
    hlen |= static_cast<std::uint32_t>(static_cast<unsigned char>(fixed[9 + i])) << (8 * i);
  // The length is not authenticated yet, so it is bounded before it sizes the buffer.
  if (hlen < 1 || hlen > 65536) return damaged();
  // The bytes are kept exactly as read, because they are the associated data; JSON written anew
  // from the parsed header could differ in spacing or key order and no piece would open.
  std::string preamble(fixed, kPreambleFixed);
  preamble.resize(kPreambleFixed + hlen);
  n = fill(in, preamble.data() + kPreambleFixed, hlen);
  if (!n) return n.error();
  if (*n < hlen) return damaged();
  auto header = read_lock_header(std::string_view(preamble).substr(kPreambleFixed));
  if (!header) return damaged();
  auto salt = decode(header->salt);
  if (!salt) return damaged();
  auto prefix = decode(header->nonce);
  if (!prefix) return damaged();
  if (prefix->size() != 7 || header->iterations == 0) return damaged();
  // This bounds the two piece buffers allocated below.
  if (header->chunk < kMinChunk || header->chunk > kMaxChunk) return damaged();
  // No writer makes these, and a huge count would stall the program for hours.
  if (salt->empty() || header->iterations > crypto::kMaxIterations) return damaged();

  crypto::Key key;
  if (!crypto::derive_key(password, *salt, header->iterations, key)) return damaged();
  crypto::Gcm gcm(key);
  const std::size_t piece = header->chunk + crypto::kTagSize;
  std::string sealed(piece, '\0');
  std::string plain;
  plain.reserve(header->chunk);
  for (std::uint64_t number = 0;; ++number) {
    auto got = fill(in, sealed.data(), piece);
    if (!got) return got.error();
    // A full read is never the last piece, because the writer ends an exact multiple with an empty
    // one. With a chunk of 1024, a 2048-byte archive is two full pieces and then a tag alone,
    // which is shorter than `piece`.
    const bool last = *got < piece;
    if ((!last && number >= kLastNumber) || number > kLastNumber)
      return Error{std::string(kAltered)};
    unsigned char nonce[crypto::kNonceSize];
    make_nonce(reinterpret_cast<const unsigned char*>(prefix->data()), number, last, nonce);
    plain.clear();
    if (!gcm.open(nonce, preamble, std::string_view(sealed.data(), *got), plain)) {
      return Error{std::string(kAltered)};
    }
    // A piece is passed on only after its tag has matched, but a later piece can still fail, so
    // what `out` received counts as the archive only when this function succeeds.
    auto w = out.write(plain);
    crypto::wipe(plain.data(), plain.size());
    if (!w) return w;
    if (last) return {};
  }
}

Result<void> unseal_backup_file(const std::string& path, std::string_view password,
                                const std::string& out_path) {
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Error::os(errno);
  // The output is created only once the header has passed, as the checks come first.
  struct LazyFile : Sink {
    const std::string& path;
    UniqueFd fd;
    std::unique_ptr<FdSink> sink;
    explicit LazyFile(const std::string& p) : path(p) {}
    Result<void> open() {
      fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (!fd) return Error::os(errno);
      sink = std::make_unique<FdSink>(fd.get());
      return {};
    }
    // The first write arrives after the first piece has opened, so a wrong password does not empty
    // an existing file at the output path.
    Result<void> write(std::string_view b) override {
      if (!sink) {
        if (auto r = open(); !r) return r;
      }
      return sink->write(b);
    }
  } out(out_path);
  auto r = unseal_backup(in.get(), password, out);
  if (!r) return r;
  if (!out.sink) {
    if (auto o = out.open(); !o) return o;
  }
  // The end of the archive may still be in the buffer, and an error in writing it shows up only
  // here.
  return out.sink->flush();
}

}  // namespace penrik::backup
