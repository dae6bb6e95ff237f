#include "bench/roads/answer_forms.h"

#include <glib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "lib/task_pool.h"

namespace penrik::bench {

namespace {

// Each piece is packed alone, primed with the 32 KiB of text before it, and ends on a
// byte boundary (a sync flush), so the pieces joined are one deflate stream.
constexpr std::size_t kPiece = 512 * 1024;
constexpr std::size_t kWindow = 32 * 1024;

std::string deflate_piece(std::string_view text, std::size_t from, std::size_t size, bool last) {
  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  if (from > 0) {
    const std::size_t primed = std::min(from, kWindow);
    deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(text.data() + from - primed),
                         static_cast<uInt>(primed));
  }
  std::string out(deflateBound(&z, static_cast<uLong>(size)) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + from));
  z.avail_in = static_cast<uInt>(size);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    const int rc = deflate(&z, flush);
    const bool done = last ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0);
    if (done) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      deflateEnd(&z);
      throw std::bad_alloc();
    }
    out.resize(out.size() * 2);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void put_le32(std::string& out, uLong v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string gzip_pack(std::string_view text) {
  const std::size_t count = std::max<std::size_t>(1, (text.size() + kPiece - 1) / kPiece);
  std::vector<std::string> pieces(count);
  std::vector<uLong> crcs(count);
  parallel_for(count, [&](std::size_t i) {
    const std::size_t from = i * kPiece;
    const std::size_t size = std::min(kPiece, text.size() - from);
    pieces[i] = deflate_piece(text, from, size, i + 1 == count);
    crcs[i] = crc32(0L, reinterpret_cast<const Bytef*>(text.data() + from), static_cast<uInt>(size));
  });
  std::size_t total = 18;
  for (const auto& p : pieces) total += p.size();
  std::string out;
  out.reserve(total);
  // Header: deflate, no name or time, fastest packing, Unix.
  out.append("\x1f\x8b\x08\x00\x00\x00\x00\x00\x04\x03", 10);
  uLong crc = crcs[0];
  for (std::size_t i = 0; i < count; ++i) {
    out += pieces[i];
    if (i > 0) {
      const std::size_t size = std::min(kPiece, text.size() - i * kPiece);
      crc = crc32_combine(crc, crcs[i], static_cast<z_off_t>(size));
    }
  }
  put_le32(out, crc);
  put_le32(out, static_cast<uLong>(text.size() & 0xffffffffu));
  return out;
}

double share_beyond_ascii(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t high = 0;
  for (const char c : text) high += static_cast<unsigned char>(c) >> 7;
  return static_cast<double>(high) / static_cast<double>(text.size());
}

namespace {

// Text longer than this is escaped in pieces on all cores.
constexpr std::size_t kEscapePiece = 256 * 1024;

void append_escaped(std::string& out, std::string_view json) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + json.size() + json.size() / 4);
  auto escape = [&out](std::uint32_t unit) {
    const char e[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF],
                       kHex[(unit >> 4) & 0xF], kHex[unit & 0xF]};
    out.append(e, 6);
  };
  const auto* p = reinterpret_cast<const unsigned char*>(json.data());
  const std::size_t n = json.size();
  for (std::size_t i = 0; i < n;) {
    // Copies the run of ASCII up to the next byte beyond it.
    std::size_t run = i;
    while (run < n && p[run] < 0x80) ++run;
    out.append(json.data() + i, run - i);
    if (run == n) break;
    i = run;
    const gunichar got = g_utf8_get_char_validated(json.data() + i, static_cast<gssize>(n - i));
    if (got == static_cast<gunichar>(-1) || got == static_cast<gunichar>(-2)) {
      escape(0xFFFD);  // not UTF-8: as the writer replaces it
      ++i;
      continue;
    }
    std::uint32_t cp = got;
    const std::size_t len = static_cast<std::size_t>(g_utf8_skip[p[i]]);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      escape(0xD800 + (cp >> 10));
      escape(0xDC00 + (cp & 0x3FF));
    } else {
      escape(cp);
    }
    i += len;
  }
}

}  // namespace

std::string ascii_escaped(std::string_view json) {
  std::string out;
  if (json.size() <= kEscapePiece) {
    append_escaped(out, json);
    return out;
  }
  // Cut before a byte that begins a character (or is ASCII), so that no character
  // is split and each byte is read as it would be in one pass.
  std::vector<std::size_t> cuts = {0};
  for (std::size_t at = kEscapePiece; at < json.size(); at += kEscapePiece) {
    std::size_t cut = std::max(at, cuts.back());
    while (cut < json.size() && (static_cast<unsigned char>(json[cut]) & 0xC0) == 0x80) ++cut;
    if (cut < json.size() && cut > cuts.back()) cuts.push_back(cut);
  }
  cuts.push_back(json.size());
  std::vector<std::string> pieces(cuts.size() - 1);
  parallel_for(pieces.size(), [&](std::size_t i) {
    append_escaped(pieces[i], json.substr(cuts[i], cuts[i + 1] - cuts[i]));
  });
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  out.reserve(total);
  for (const auto& p : pieces) out += p;
  return out;
}

}  // namespace penrik::bench
