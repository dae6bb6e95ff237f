/*
 * Checks the cryptography behind encrypted backups from the bottom up: key derivation and AES-GCM
 * against known vectors, then Base64, then the JSON envelope that joins them. The envelope tests
 * seal a text, parse the result, damage one field or more and compare the exact fault text, so the
 * order of the checks while opening is fixed here as well. Some go through the command dispatcher,
 * where malformed arguments are refused before decryption, and others call the crypto functions
 * directly. One test trades envelopes with a separate helper program in both directions.
 */
#include <gtest/gtest.h>

#include <regex>

#include "backup/support.h"
#include "crypto/aead.h"
#include "crypto/base64.h"
#include "crypto/envelope.h"
#include "support/dispatch.h"

namespace penrik {
namespace {

using testing::CommandHarness;

// Reads two digits per byte, so `4d` becomes the single byte 0x4d. A last odd digit is dropped,
// and `std::stoi` throws when a pair does not start with a hex digit.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  // Going through `unsigned char` keeps bytes from 0x80 up as two digits; as a signed value 0xff
  // would print as a negative number.
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

TEST(Pbkdf2Sha256, MatchesTheScryptPaperVectors) {
  // The first 32 bytes of the 64-byte outputs: the key is the first block.
  struct V {
    const char* password;
    const char* salt;
    std::uint32_t iterations;
    const char* key;
  };
  for (const V& v :
       {V{"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        V{"Password", "NaCl", 80000,
          "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"}}) {
    crypto::Key key;
    ASSERT_TRUE(crypto::derive_key(v.password, v.salt, v.iterations, key));
    EXPECT_EQ(hex({reinterpret_cast<const char*>(key.bytes.data()), 32}), v.key) << v.password;
  }
}

TEST(AesGcm, MatchesTheNistVectorsAndRefusesAnyChange) {
  struct V {
    const char *key, *iv, *plain, *aad, *sealed;
  };
  // `sealed` is the ciphertext followed by a 16-byte tag. The first vector has no plaintext, so
  // its 32 hex digits are the tag alone; the second seals 16 bytes into 32.
  const V vectors[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "000000000000000000000000", "00000000000000000000000000000000", "",
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a"
       "6"
       "b525b16aedf5aa0de657ba637b39",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10568"
       "288"
       "38c5f61e6393ba7a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const V& v : vectors) {
    crypto::Key key;
    std::string k = unhex(v.key);
    // The copy is bounded by the source, not by the key array, so every key in the table has to be
    // exactly 64 hex digits, which is 32 bytes.
    std::copy(k.begin(), k.end(), key.bytes.begin());
    std::string iv = unhex(v.iv);
    // The nonce points into `iv`, so that string has to stay alive and unchanged through each seal
    // and open below. Its 24 hex digits give 12 bytes.
    auto* nonce = reinterpret_cast<const unsigned char*>(iv.data());
    crypto::Gcm gcm(key);
    std::string sealed;
    ASSERT_TRUE(gcm.seal(nonce, unhex(v.aad), unhex(v.plain), sealed));
    EXPECT_EQ(hex(sealed), v.sealed);
    std::string plain;
    ASSERT_TRUE(gcm.open(nonce, unhex(v.aad), sealed, plain));
    EXPECT_EQ(hex(plain), v.plain);
    std::string changed = sealed;
    // Flips the lowest bit of the middle byte. For the empty plaintext that is byte 8 of the tag;
    // for the longest vector, 76 bytes sealed, it is byte 38, inside the ciphertext. Both kinds of
    // damage have to be refused.
    changed[changed.size() / 2] ^= 1;
    // Emptied first, so that the check after the two refused calls shows that neither of them
    // handed out any plaintext.
    plain.clear();
    EXPECT_FALSE(gcm.open(nonce, unhex(v.aad), changed, plain));
    // The additional data is not part of the sealed bytes, yet one extra byte in it must make
    // opening fail.
    EXPECT_FALSE(gcm.open(nonce, unhex(v.aad) + "x", sealed, plain));
    EXPECT_TRUE(plain.empty());
  }
}

TEST(Base64Writing, StandardPaddedAndUrlSafeUnpadded) {
  EXPECT_EQ(crypto::base64_encode(""), "");
  EXPECT_EQ(crypto::base64_encode("f"), "Zg==");
  EXPECT_EQ(crypto::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(crypto::base64_encode("foo"), "Zm9v");
  // The bytes fb ff split into the six-bit values 62, 63 and 60, which reach both characters that
  // differ between the alphabets: `+/8=` here, `-_8` in the URL form without padding.
  EXPECT_EQ(crypto::base64_encode("\xfb\xff"), "+/8=");
  EXPECT_EQ(crypto::base64url_encode_nopad("\xfb\xff"), "-_8");
}

// ---- the configuration envelope ------------------------------------------------

Json envelope_of(const std::string& text) {
  return Json::parse(text);
}

TEST(ConfigEnvelope, SealsToElevenLinesAndOpensThroughTheCommands) {
  CommandHarness h;
  const std::string text = "{\"kind\":\"penrik-config-backup\",\"t\":\"ไทย\"}";
  Outcome sealed = h.call("backup_encrypt", Json{{"plaintext", text}, {"password", "pw"}});
  ASSERT_TRUE(sealed.ok()) << sealed.message();
  const std::string env = sealed.json().get<std::string>();
  // Ten line breaks make eleven lines, and since the text ends in `}` there is none after the last
  // line.
  EXPECT_EQ(std::count(env.begin(), env.end(), '\n'), 10);
  EXPECT_EQ(env.front(), '{');
  EXPECT_EQ(env.back(), '}');
  EXPECT_EQ(env.find('\r'), std::string::npos);
  // The pattern fixes the order of the fields, the indentation and the sizes: 22 characters plus
  // `==` are a 16-byte salt, and 16 characters without padding are a 12-byte iv.
  EXPECT_TRUE(
      std::regex_search(env, std::regex("^\\{\n  \"app\": \"penrik\",\n  \"kind\": "
                                        "\"penrik-config-backup-encrypted\",\n  \"version\": "
                                        "1,\n  \"kdf\": \"PBKDF2-SHA256\",\n  \"iterations\": "
                                        "600000,\n  \"salt\": \"[A-Za-z0-9+/]{22}==\",\n  "
                                        "\"iv\": \"[A-Za-z0-9+/]{16}\",\n  \"cipher\": "
                                        "\"AES-GCM\",\n  \"data\": \"[A-Za-z0-9+/=]+\"\n\\}$")))
      << env;
  Outcome opened =
      h.call("backup_decrypt", Json{{"envelope", envelope_of(env)}, {"password", "pw"}});
  ASSERT_TRUE(opened.ok()) << opened.message();
  EXPECT_EQ(opened.json().get<std::string>(), text);

  // The array form in field order opens too; sealing again draws fresh values.
  Json fields = envelope_of(env);
  Json array = Json::array();
  // Depends on `Json` giving its keys in the order they were written. In sorted order `cipher`
  // would come second and land in the place of `kind`.
  for (auto& [k, v] : fields.items()) array.push_back(v);
  EXPECT_TRUE(h.call("backup_decrypt", Json{{"envelope", array}, {"password", "pw"}}).ok());
  Json again = envelope_of(h.call("backup_encrypt", Json{{"plaintext", text}, {"password", "pw"}})
                               .json()
                               .get<std::string>());
  EXPECT_NE(again["salt"], fields["salt"]);
  EXPECT_NE(again["iv"], fields["iv"]);
}

TEST(ConfigEnvelope, EmptyTextAndEmptyPasswordWork) {
  auto sealed = crypto::encrypt_config_backup("", "");
  ASSERT_TRUE(sealed.ok());
  Json e = envelope_of(*sealed);
  // Empty text leaves only the 16-byte tag, and 16 bytes take 24 Base64 characters with padding.
  EXPECT_EQ(e["data"].get<std::string>().size(), 24u);
  // `envelope_from_json` returns a variant; if it holds anything but a record, `std::get` throws
  // and the test fails at this point.
  auto rec = std::get<crypto::EncryptedBackup>(crypto::envelope_from_json(e));
  auto opened = crypto::decrypt_config_backup(rec, "");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(*opened, "");
}

TEST(ConfigEnvelope, OpeningFaultsGiveTheirTextsInOrder) {
  auto sealed = crypto::encrypt_config_backup("hello", "pw");
  ASSERT_TRUE(sealed.ok());
  const auto good =
      std::get<crypto::EncryptedBackup>(crypto::envelope_from_json(envelope_of(*sealed)));
  // The lambda runs on the spot, so `not_utf8` is the finished record. It has to pass every check
  // before the UTF-8 one: a 16-byte salt, a 12-byte iv, a valid tag, and a stored count of 1000
  // that matches the derivation.
  auto not_utf8 = [&] {
    // A genuine seal of bytes that are not UTF-8.
    crypto::EncryptedBackup e = good;
    std::string salt = "0123456789abcdef", iv = "0123456789ab";
    crypto::Key key;
    crypto::derive_key("pw", salt, 1000, key);
    std::string out;
    crypto::Gcm(key).seal(reinterpret_cast<const unsigned char*>(iv.data()), {}, "\xff\xfe", out);
    e.salt = crypto::base64_encode(salt);
    e.iv = crypto::base64_encode(iv);
    e.data = crypto::base64_encode(out);
    e.iterations = 1000;
    return e;
  }();
  struct Case {
    const char* what;
    std::function<void(crypto::EncryptedBackup&)> change;
    const char* password;
    const char* text;
  };
  // Cases with two faults show which check comes first. The salt is reported ahead of the data,
  // and the data ahead of the iv's length: `AAAA` decodes, but only to three bytes. Empty data is
  // valid Base64 without a tag, so it gets the same text as a wrong password. A count of 600001 is
  // accepted as a number and merely derives another key, while 4294967295 is refused as damage.
  const Case cases[] = {
      {"salt without padding",
       [](auto& e) {
         e.salt.pop_back();
         e.salt.pop_back();
       },
       "pw", "Backup file is damaged (salt)."},
      {"line break in salt", [](auto& e) { e.salt.insert(4, "\n"); }, "pw",
       "Backup file is damaged (salt)."},
      {"salt and data damaged",
       [](auto& e) {
         e.salt = "!";
         e.data = "!";
       },
       "pw", "Backup file is damaged (salt)."},
      {"bad iv", [](auto& e) { e.iv = "AAA"; }, "pw", "Backup file is damaged (iv)."},
      {"data damaged, iv short",
       [](auto& e) {
         e.data = "@@@@";
         e.iv = "AAAA";
       },
       "pw", "Backup file is damaged (data)."},
      {"empty iv", [](auto& e) { e.iv = ""; }, "pw", "Backup file is damaged (iv length)."},
      {"empty data", [](auto& e) { e.data = ""; }, "pw",
       "Wrong password, or the backup file has been altered."},
      {"wrong password", [](auto&) {}, "PW",
       "Wrong password, or the backup file has been altered."},
      {"count changed", [](auto& e) { e.iterations = 600001; }, "pw",
       "Wrong password, or the backup file has been altered."},
      {"data byte changed", [](auto& e) { e.data[2] = e.data[2] == 'A' ? 'B' : 'A'; }, "pw",
       "Wrong password, or the backup file has been altered."},
      {"empty salt", [](auto& e) { e.salt = ""; }, "pw", "Backup file is damaged (salt)."},
      {"count far too large", [](auto& e) { e.iterations = 4294967295u; }, "pw",
       "Backup file is damaged (iterations)."},
  };
  for (const Case& c : cases) {
    // Each case damages its own copy, so faults never add up from one case to the next.
    crypto::EncryptedBackup e = good;
    c.change(e);
    auto r = crypto::decrypt_config_backup(e, c.password);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message, c.text) << c.what;
  }
  auto r = crypto::decrypt_config_backup(not_utf8, "pw");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Backup contents are not valid UTF-8.");

  // Count 0 stands for 600000; the descriptive fields are not examined.
  crypto::EncryptedBackup zero = good;
  zero.iterations = 0;
  zero.app = zero.kind = zero.kdf = zero.cipher = "x";
  zero.version = 9;
  // `good` was sealed with the default count, so this opens only if 0 really is replaced by 600000
  // before the key is derived.
  auto z = crypto::decrypt_config_backup(zero, "pw");
  ASSERT_TRUE(z.ok());
  EXPECT_EQ(*z, "hello");
}

TEST(ConfigEnvelope, ArgumentFaultsAreRejectedBeforeAnythingOpens) {
  CommandHarness h;
  Json env = envelope_of(*crypto::encrypt_config_backup("x", "pw"));
  struct Case {
    std::function<void(Json&)> change;
    const char* reason;
  };
  // A null reason means that only the start of the message is compared. When several fields are
  // missing, the first in field order is named, so erasing `app` and `data` reports `app`. The
  // count 4294967296 is one past the largest 32-bit value and has to be rejected, not wrapped to
  // 0.
  const Case cases[] = {
      {[](Json& e) { e.erase("cipher"); }, "missing field `cipher`"},
      {[](Json& e) {
         e.erase("app");
         e.erase("data");
       },
       "missing field `app`"},
      {[](Json& e) { e["iterations"] = "600000"; },
       "invalid type: string \"600000\", expected u32"},
      {[](Json& e) { e["iterations"] = -1; }, "invalid value: integer `-1`, expected u32"},
      {[](Json& e) { e["iterations"] = 4294967296ull; },
       "invalid value: integer `4294967296`, expected u32"},
      {[](Json& e) { e["iterations"] = 600000.5; },
       "invalid type: floating point `600000.5`, expected u32"},
      {[](Json& e) { e = Json(e.dump()); }, nullptr},
      {[](Json& e) {
         e = Json::array({1, 2});
       },
       "invalid length 2, expected struct EncryptedBackup with 9 elements"},
  };
  for (const Case& c : cases) {
    Json e = env;
    c.change(e);
    Outcome o = h.call("backup_decrypt", Json{{"envelope", e}, {"password", "pw"}});
    ASSERT_FALSE(o.ok());
    // The start names the argument and the command, the end gives the reason. They are compared
    // apart so that the case with no fixed reason can share this check.
    EXPECT_TRUE(o.message().starts_with("invalid args `envelope` for command `backup_decrypt`: "))
        << o.message();
    if (c.reason != nullptr) {
      EXPECT_TRUE(o.message().ends_with(c.reason)) << o.message();
    }
  }
  // Extra keys are skipped.
  env["extra"] = Json::array({1});
  EXPECT_TRUE(h.call("backup_decrypt", Json{{"envelope", env}, {"password", "pw"}}).ok());
}

TEST(ConfigEnvelope, OpensWhatAnIndependentImplementationSealsAndTheOtherWay) {
  testing::ScratchDir dir;
  const std::string text = "{\"prefs\":{\"penrik.theme\":\"dark\"},\"ไทย\":1}";
  testing::put_file(dir / "plain.txt", text);
  // The helper reads the text from a file and prints the envelope. Its exit code is checked first,
  // because after a failure the output is an error text and not JSON.
  auto py = testing::xcheck({"envelope-seal", dir.str("plain.txt"), "secret"});
  ASSERT_EQ(py.code, 0) << py.out;
  EXPECT_EQ(std::count(py.out.begin(), py.out.end(), '\n'), 10);
  auto rec = std::get<crypto::EncryptedBackup>(crypto::envelope_from_json(envelope_of(py.out)));
  auto opened = crypto::decrypt_config_backup(rec, "secret");
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(*opened, text);

  auto ours = crypto::encrypt_config_backup(text, "secret");
  ASSERT_TRUE(ours.ok());
  testing::put_file(dir / "env.json", *ours);
  auto back = testing::xcheck({"envelope-open", dir.str("env.json"), "secret"});
  ASSERT_EQ(back.code, 0) << back.out;
  // The whole output is compared, so even one added line break at the end would fail.
  EXPECT_EQ(back.out, text);
}

TEST(BackupPassphrase, ThirtyTwoUrlSafeCharactersEachTime) {
  CommandHarness h;
  Outcome a = h.call("backup_passphrase");
  Outcome b = h.call("backup_passphrase");
  ASSERT_TRUE(a.ok() && b.ok());
  const std::string pa = a.json().get<std::string>();
  // Thirty-two characters from an alphabet of 64 can carry 192 bits, and the pattern leaves no
  // room for `=` padding.
  EXPECT_TRUE(std::regex_match(pa, std::regex("[A-Za-z0-9_-]{32}"))) << pa;
  EXPECT_NE(pa, b.json().get<std::string>());
}

}  // namespace
}  // namespace penrik
