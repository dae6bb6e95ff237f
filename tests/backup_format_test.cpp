/*
 * Checks the sealed backup format by sealing bytes in memory, editing the result at known offsets
 * and unsealing it again. A sealed file is the 8-byte magic, a version byte, a 4-byte
 * little-endian header length, the JSON header, then pieces that each end in a 16-byte tag. The
 * helpers hard-code those offsets (9 for the length, 13 for the header), so a layout change must
 * be made in them too. Most tests go through seal and unseal and compare one string, which holds
 * either the archive or the error text; the last two also use real files.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <random>

#include "backup/fd.h"
#include "backup/sealed_file.h"
#include "backup/support.h"
#include "lib/fd_io.h"

namespace penrik::backup {
namespace {

using testing::ScratchDir;

struct StringSink : Sink {
  std::string bytes;
  Result<void> write(std::string_view b) override {
    bytes.append(b);
    return {};
  }
};

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps
// the low 8 bits of each 32-bit draw.
std::string random_bytes(std::size_t n, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// The low default iteration count and 1024-byte pieces keep the many calls quick and put piece
// boundaries at small sizes. The output is complete only after finish, which has to come before
// out.bytes is read.
std::string seal(std::string_view plain, std::string_view password = "pw",
                 std::uint32_t iterations = 1000, std::uint64_t chunk = 1024) {
  StringSink out;
  auto s = SealingSink::start(out, password, iterations, chunk);
  EXPECT_TRUE(s.ok());
  EXPECT_TRUE((*s)->write(plain).ok());
  EXPECT_TRUE((*s)->finish().ok());
  return out.bytes;
}

// The archive inside, or the error text.
std::string unseal(std::string_view sealed, std::string_view password = "pw") {
  UniqueFd fd(::memfd_create("sealed", MFD_CLOEXEC));
  // Writing leaves the offset at the end of the memfd, so it is rewound before unseal_backup reads
  // from the same descriptor.
  write_all_fd(fd.get(), sealed);
  ::lseek(fd.get(), 0, SEEK_SET);
  StringSink out;
  auto r = unseal_backup(fd.get(), password, out);
  // The "OK:" prefix keeps an empty archive ("OK:") apart from an error text. On failure, whatever
  // had reached the sink is dropped.
  return r ? "OK:" + out.bytes : r.error().message;
}

// Needs at least 13 bytes. The cast to unsigned char matters where char is signed: length 151 is
// stored as 97 00 00 00 in hex, and a sign-extended 0x97 would become 0xFFFFFF97.
std::uint32_t header_len(std::string_view f) {
  std::uint32_t h = 0;
  for (int i = 0; i < 4; ++i)
    h |= static_cast<std::uint32_t>(static_cast<unsigned char>(f[9 + i])) << (8 * i);
  return h;
}

// The same file with another header and its length adjusted.
std::string with_header(std::string_view f, std::string_view header) {
  // The old length locates the body, which is copied unchanged, so its tags still belong to the
  // old header. That is why a well-formed but different header is expected to give kAltered.
  const std::uint32_t h = header_len(f);
  std::string out(f.substr(0, 9));
  const auto n = static_cast<std::uint32_t>(header.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  out += header;
  out += f.substr(13 + h);
  return out;
}

std::string header_of(std::string_view f) {
  return std::string(f.substr(13, header_len(f)));
}

// Changes the first match only. Without a match the text comes back as it was, so a tamper row
// built on it would unseal to "OK:" and fail rather than pass unnoticed.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(SealedFile, LayoutAndSizesWithTheCommandsValues) {
  // Two full pieces and a part: 164 + Z + 3 tags; exactly two pieces: an empty final one.
  for (std::size_t z : {2 * kBackupChunk + 5, 2 * kBackupChunk}) {
    std::string plain = random_bytes(z);
    std::string f = seal(plain, "pw", kBackupIterations, kBackupChunk);
    EXPECT_EQ(f.substr(0, 9), std::string("PENRIKBK\x01"));
    // Holds for these values only: 1000 and 1024 have five digits fewer than 600000 and 1048576,
    // which makes the header 146 bytes.
    EXPECT_EQ(header_len(f), 151u);
    // 164 is 8 + 1 + 4 + 151, and 48 is three 16-byte tags. For two pieces and 5 bytes: 164 +
    // 2097157 + 48 = 2097369.
    EXPECT_EQ(f.size(), 164 + z + 48);
    Json h = Json::parse(header_of(f));
    EXPECT_EQ(h.dump(), header_of(f));  // compact, keys in order
    std::vector<std::string> keys;
    for (auto& [k, v] : h.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"kdf", "iterations", "salt", "nonce", "cipher", "chunk"}));
    EXPECT_EQ(h["kdf"], "PBKDF2-SHA256");
    EXPECT_EQ(h["cipher"], "AES-256-GCM STREAM-BE32");
    // Written as literals, not as the constants passed to seal, so a changed constant fails here.
    EXPECT_EQ(h["iterations"], 600000);
    EXPECT_EQ(h["chunk"], 1048576);
    EXPECT_EQ(unseal(f), "OK:" + plain);
  }
}

TEST(SealedFile, EmptyAndExactMultiplesRoundTrip) {
  for (std::size_t z : {0, 1, 1023, 1024, 1025, 3072}) {
    std::string plain = random_bytes(z, static_cast<unsigned>(z));
    std::string f = seal(plain);
    // There is one more tag than there are full pieces: 0 and 1023 bytes give one, 1024 gives two,
    // 3072 gives four.
    EXPECT_EQ(f.size(), 13 + header_len(f) + z + 16 * (z / 1024 + 1)) << z;
    EXPECT_EQ(unseal(f), "OK:" + plain) << z;
  }
}

// The expected texts separate three stages. A header that breaks the format's rules or limits
// gives kDamaged, another version byte gives kNewerVersion, and a header that is acceptable but no
// longer matches the body gives kAltered, the same text as for a wrong password.
TEST(SealedFile, TamperTable) {
  const std::string plain = random_bytes(3072);  // three full pieces and a tag-only final one
  const std::string f = seal(plain);
  const std::string h = header_of(f);
  const std::size_t body = 13 + h.size();
  const std::string damaged(kDamaged), altered(kAltered), newer(kNewerVersion);
  // The value is JSON text, so a row can change the type as well as the number: "1000.5" becomes a
  // fraction and "\"1000\"" a string. It starts from the untouched header each time.
  auto set = [&](const std::string& key, const std::string& value) {
    Json j = Json::parse(h);
    j[key] = Json::parse(value);
    return with_header(f, j.dump());
  };
  struct Case {
    const char* what;
    std::string file;
    std::string text;
  };
  std::string swapped = f;
  // A full piece takes 1024 + 16 = 1040 bytes. Both pieces move with their own tags intact, so
  // their position is all that is wrong.
  std::copy(f.begin() + body, f.begin() + body + 1040, swapped.begin() + body + 1040);
  std::copy(f.begin() + body + 1040, f.begin() + body + 2080, swapped.begin() + body);
  std::string flipped = f;
  flipped[body + 5] ^= 0x20;
  // Limits are tested from both sides: a length or value just outside gives kDamaged, while the
  // last permitted one gets as far as the tag check and gives kAltered. Padding with spaces
  // reaches 65536 bytes while the header stays valid JSON.
  const Case cases[] = {
      {"wrong password", f, altered},
      {"final piece cut off at a boundary", f.substr(0, f.size() - 16), altered},
      {"cut inside a piece", f.substr(0, body + 1500), altered},
      {"cut inside the final tag", f.substr(0, f.size() - 1), altered},
      {"one byte appended", f + "x", altered},
      {"a full piece appended", f + std::string(1040, 'x'), altered},
      {"two pieces swapped", swapped, altered},
      {"a body byte changed", flipped, altered},
      {"white space in the header", with_header(f, " " + replace(h, ",", " , ")), altered},
      {"kdf replaced", with_header(f, replace(h, "PBKDF2-SHA256", "scrypt")), altered},
      {"cipher replaced", with_header(f, replace(h, "AES-256-GCM STREAM-BE32", "x")), altered},
      {"keys reordered",
       with_header(f, "{\"chunk\":1024," + replace(h.substr(1), ",\"chunk\":1024", "")), altered},
      {"extra key", with_header(f, replace(h, "{", "{\"x\":[1],")), altered},
      {"only the magic", "PENRIKBK", damaged},
      {"other magic", "PENRIKBX" + f.substr(8), damaged},
      {"version 0", f.substr(0, 8) + '\0' + f.substr(9), newer},
      {"version 2", f.substr(0, 8) + '\2' + f.substr(9), newer},
      {"header length 0", with_header(f, ""), damaged},
      {"header length 65537", with_header(f, h + std::string(65537 - h.size(), ' ')), damaged},
      {"header length 65536", with_header(f, h + std::string(65536 - h.size(), ' ')), altered},
      {"header shorter than its length", f.substr(0, 13 + h.size() - 1), damaged},
      {"header not JSON", with_header(f, "{kdf}"), damaged},
      {"junk after the header", with_header(f, h + "x"), damaged},
      {"a key missing", with_header(f, replace(h, ",\"chunk\":1024", "")), damaged},
      {"a key twice", with_header(f, replace(h, "{", "{\"chunk\":1024,")), damaged},
      {"key in capitals", with_header(f, replace(h, "\"chunk\"", "\"Chunk\"")), damaged},
      {"iterations 0", set("iterations", "0"), damaged},
      {"iterations 1", set("iterations", "1"), altered},
      {"iterations above the cap", set("iterations", "10000001"), damaged},
      {"iterations beyond 32 bits", set("iterations", "4294967296"), damaged},
      {"iterations a fraction", set("iterations", "1000.5"), damaged},
      {"iterations a text", set("iterations", "\"1000\""), damaged},
      {"chunk 1023", set("chunk", "1023"), damaged},
      {"chunk 67108865", set("chunk", "67108865"), damaged},
      {"chunk 67108864", set("chunk", "67108864"), altered},
      {"chunk negative", set("chunk", "-1024"), damaged},
      {"empty salt", set("salt", "\"\""), damaged},
      {"salt without padding", set("salt", "\"AAAAAAAAAAAAAAAAAAAAAA\""), damaged},
      {"salt of 3 bytes", set("salt", "\"AAAA\""), altered},
      {"nonce of 6 bytes", set("nonce", "\"AAAAAAAA\""), damaged},
      {"nonce of 8 bytes", set("nonce", "\"AAAAAAAAAAA=\""), damaged},
      {"nonce without padding", set("nonce", "\"AAAAAAAAAA\""), damaged},
      {"nonce with stray bits", set("nonce", "\"AAAAAAAAAB==\""), damaged},
  };
  for (const Case& c : cases) {
    // The row's label selects the wrong password, so renaming that row means changing this
    // comparison as well.
    const std::string password = std::string(c.what) == "wrong password" ? "PW" : "pw";
    EXPECT_EQ(unseal(c.file, password), c.text) << c.what;
  }
  // The unedited file still opens, so the failures above come from the edits.
  EXPECT_EQ(unseal(f), "OK:" + plain);
}

TEST(SealedFile, ErrorTextsNeverCarryThePassword) {
  const std::string password = "correct horse battery staple";
  const std::string f = seal("data", password);
  // Covers three points of failure: a header cut after 7 bytes, a surplus byte after the body, and
  // a header that is not JSON.
  for (const std::string& bad : {f.substr(0, 20), f + "x", with_header(f, "{")}) {
    const std::string text = unseal(bad, password);
    EXPECT_EQ(text.find(password), std::string::npos) << text;
  }
}

TEST(SealedFile, TellsEncryptedFromPlainByTheFirstEightBytes) {
  ScratchDir dir;
  // The magic alone is enough to count as encrypted, although unsealing such a file fails as
  // damaged.
  testing::put_file(dir / "magic", "PENRIKBK");
  testing::put_file(dir / "seven", "PENRIKB");
  testing::put_file(dir / "zip", "PK\x03\x04rest");
  EXPECT_TRUE(*is_encrypted_backup(dir.str("magic")));
  // A file shorter than the magic is an answer of false, not an error; a file that cannot be
  // opened is an error.
  EXPECT_FALSE(*is_encrypted_backup(dir.str("seven")));
  EXPECT_FALSE(*is_encrypted_backup(dir.str("zip")));
  auto missing = is_encrypted_backup(dir.str("none"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(SealedFile, AgreesWithAnIndependentImplementationBothWays) {
  ScratchDir dir;
  // 2048 gives two full pieces and an empty final one; 5000 gives four full pieces and a final one
  // of 904 bytes.
  for (std::size_t z : {2048, 5000}) {  // an exact multiple of the piece, and not
    const std::string plain = random_bytes(z, static_cast<unsigned>(z) + 1);
    testing::put_file(dir / "in.zip", plain);
    // Sealed there, opened here.
    auto py = testing::xcheck(
        {"seal", dir.str("in.zip"), dir.str("py.penrik"), "pässword", "1000", "1024"});
    ASSERT_EQ(py.code, 0) << py.out;
    ASSERT_TRUE(unseal_backup_file(dir.str("py.penrik"), "pässword", dir.str("out.zip")).ok());
    EXPECT_EQ(testing::get_file(dir / "out.zip"), plain) << z;
    // Both passwords have the same length in UTF-8 and differ only in which vowel carries the
    // umlaut, so non-ASCII letters must count in the key.
    EXPECT_EQ(unseal(testing::get_file(dir / "py.penrik"), "passwörd"), std::string(kAltered));
    // Sealed here, opened there.
    ASSERT_TRUE(
        seal_backup_file(dir.str("in.zip"), dir.str("ours.penrik"), "pässword", 1000, 1024).ok());
    auto back =
        testing::xcheck({"unseal", dir.str("ours.penrik"), "pässword", dir.str("back.zip")});
    ASSERT_EQ(back.code, 0) << back.out;
    EXPECT_EQ(testing::get_file(dir / "back.zip"), plain) << z;
  }
}

}  // namespace
}  // namespace penrik::backup
