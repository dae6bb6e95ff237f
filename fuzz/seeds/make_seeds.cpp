// Writes the seed corpora of the fuzz targets whose inputs this program itself
// writes (records, frames, lock lines, archives, sealed files, envelopes), each made
// by the program's own writers. Pictures come from make_pictures.py, notes from the
// Knowledge Base test fixtures. Usage: fuzz_make_seeds CORPUS_FOLDER
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/archive.h"
#include "backup/fd.h"
#include "backup/sealed_file.h"
#include "backup/sink.h"
#include "config/app_config.h"
#include "crypto/aead.h"
#include "crypto/base64.h"
#include "crypto/envelope.h"
#include "lib/json.h"
#include "platform/gio/single_instance.h"
#include "sync/device_lock.h"
#include "sync/records.h"

namespace fs = std::filesystem;
using namespace penrik;

namespace {

// Joined in front of each path put() writes, so main sets it before the first writer runs; while
// it is empty, seeds would land relative to the working folder.
fs::path g_root;

// Each fuzz target has a folder of its own under the root, with one file per seed. A seed of the
// same name is replaced whole, so a second run refreshes the corpus, but a seed that was renamed
// here leaves its old file behind.
void put(const std::string& target, const std::string& name, std::string_view bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
}

// The inverse of fuzz::split_nul: a NUL goes between parts and none after the last, so {"a", "",
// "b"} becomes a, NUL, NUL, b and splits into three again. A part must hold no NUL itself. An
// empty list and a single empty part both give empty text.
std::string nul_joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('\0');
    out += parts[i];
  }
  return out;
}

// A file that cannot be opened reads as empty text, so callers check that the file was made before
// reading it back.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Ends the whole run with status 1 at the first failure; seeds already written stay, later ones
// are not made. `what` completes the printed sentence.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "could not make %s\n", what);
    std::exit(1);
  }
}

// Must stay equal to the password written out in the backup_file target, or its sealed seeds would
// no longer open there.
constexpr std::string_view kPassword = "fuzz-password";

void launch_args() {
  const std::string prog = "/usr/bin/penrik";
  put("launch_args", "file", nul_joined({prog, "notes/today.md"}));
  // The empty argument shows up as two NULs in a row; around it stand a "./" path, an absolute
  // path and a bare name.
  put("launch_args", "files", nul_joined({prog, "", "./a/b.md", "/home/someone/c.md", "d.txt"}));
  put("launch_args", "capture",
      nul_joined({prog, "--capture", "KB", "--title", "เรื่อง 1", "--tags", "a, b", "--content",
                  "--title", "--image", "/tmp/x.png"}));
  // The list ends right after an option, with nothing left to serve as its value.
  put("launch_args", "capture-append", nul_joined({prog, "--capture", "append", "--key"}));
  // The last argument is not valid UTF-8, since the byte 0xff occurs in no UTF-8 text.
  put("launch_args", "links",
      nul_joined({prog, "penrik://new?title=a%20b&tags=x", "penrik://", "\xff\xfe.md"}));
}

void single_instance() {
  using platform::Handover;
  put("single_instance", "plain",
      platform::encode_handover({"/home/someone", {"/usr/bin/penrik", "a.md"}, ""}));
  put("single_instance", "token",
      platform::encode_handover(
          {"/tmp", {"/usr/bin/penrik", "--capture", "kb", "--title", "ก"}, "startup-id_1"}));
  put("single_instance", "no-args", platform::encode_handover({"", {}, ""}));
}

void sync_records() {
  using namespace sync;
  put("sync_records", "base",
      write_base({{"a.md", {"d41d8cd98f00b204e9800998ecf8427e", 1718000000000}},
                  {"sub/ข.md", {"0cc175b9c0f1b6a831c399e269772661", 1}}}));
  put("sync_records", "journal",
      write_journal({{"a.md", {{true, "d41d8cd98f00b204e9800998ecf8427e"}, {false, ""}}}}));
  put("sync_records", "history",
      write_history({{"a.md", {{"h1", "h2", "h3"}, 1718000000000}}}));
  put("sync_records", "tombstones",
      write_tombstone_list({{"gone.md", {"gone.md", "abc", 1718000000000, "LAPTOP 1"}},
                            {"x/y.md", {"x/y.md", "", 0, ""}}}));
  put("sync_records", "guard", write_delete_guard({3, 10, 0, 12}));
}

void sync_lock() {
  put("sync_lock", "v2", sync::make_lock_line("run-01", 1718000000000, "LAPTOP", "install-1"));
  put("sync_lock", "short", "OFFICE PC 1718000000000\n");
  // Mixes written lock lines with two made by hand: one with leading spaces, a CR LF and trailing
  // text, and one with a plus sign before its number.
  put("sync_lock", "several",
      nul_joined({sync::make_lock_line("run-1", 1700000000000, "A", "install-1"),
                  sync::make_lock_line("run-2", 1699999999000, "B\tC", "install-2"),
                  "  B 1700000000000\r\nrest", "v2\tr\t+12"}));
}

// The lengths cover both kinds of padding: "a" becomes "YQ==" and "ab" becomes "YWI=".
void base64() {
  put("base64", "text", crypto::base64_encode("Penrik \xe0\xb8\x81"));
  put("base64", "one", crypto::base64_encode("a"));
  put("base64", "two", crypto::base64_encode("ab"));
  // The length 4 is given because the first byte is NUL; without it the string would end there and
  // be empty.
  put("base64", "bytes", crypto::base64_encode(std::string("\0\xff\x10\x80", 4)));
}

void session_file() {
  put("session_file", "session.json",
      R"({"version":1,"tabs":[{"path":"/home/someone/เรื่อง.md","cursor":12}],"active":0})");
  put("session_file", "empty", "");
  put("session_file", "bom", "\xef\xbb\xbf{}");
}

void diagram_path() {
  const std::string scheme(config::kDiagramScheme);
  put("diagram_path", "root", scheme + "://editor/");
  put("diagram_path", "entry", scheme + "://editor/js/app.min.js?v=1#x");
  // Percent-decoded, the path is "a/b c.js": the escaped slash turns into a separator only after
  // decoding.
  put("diagram_path", "escaped", scheme + "://editor/a%2Fb%20c.js");
  // A bare path without a scheme; the target also feeds its raw input straight to the path
  // normalizer.
  put("diagram_path", "bridge", "/penrik-bridge.js");
  put("diagram_path", "no-authority", scheme + ":/styles/grapheditor.css");
}

// A small Knowledge Base to pack.
fs::path make_kb(const fs::path& scratch) {
  const fs::path kb = scratch / "kb";
  write_file(kb / "01HZX3K5V7Q8R9S0T1U2V3W4X5.md",
             "---\nid: 01HZX3K5V7Q8R9S0T1U2V3W4X5\ntitle: \"One\"\ntags: [a]\nschema: 2\n---\nbody\n");
  write_file(kb / "sub" / "เรื่อง.md", "Thai text\n");
  write_file(kb / "sub" / "deeper" / "x.txt", "x");
  return kb;
}

void archives(const fs::path& scratch) {
  const fs::path kb = make_kb(scratch);
  const fs::path backups = scratch / "backups";
  fs::create_directories(backups);
  const std::string manifest =
      R"({"app":"penrik","exportedAt":"2026-01-02T03:04:05.000Z","settings":{}})";

  const fs::path zip = scratch / "backup.zip";
  check(backup::write_backup_zip(zip.string(), manifest, kb.string(), backups.string()).ok(),
        "the backup archive");
  put("backup_archive", "backup.zip", read_all(zip));
  const fs::path bare = scratch / "bare.zip";
  check(backup::write_backup_zip(bare.string(), manifest, std::nullopt, backups.string()).ok(),
        "the bare backup archive");
  put("backup_archive", "no-kb.zip", read_all(bare));

  std::vector<backup::CollectedFile> files;
  check(backup::collect_files(kb.string(), kb.string(), files).ok(), "the file list");
  const fs::path folder_zip = scratch / "folder.zip";
  {
    // The sink writes through the descriptor `fd` owns, so it is declared second and destroyed
    // first. The flush comes before the file is read back below, and runs only when the archive
    // was written.
    backup::UniqueFd fd(::open(folder_zip.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    backup::FdSink sink(fd.get());
    check(backup::write_folder_zip_to(sink, kb.string(), files, backups.string(), 1).ok() &&
              sink.flush().ok(),
          "the folder archive");
  }
  put("folder_archive", "folder.zip", read_all(folder_zip));
  // The folder target takes any ZIP archive, so a whole-application backup serves as a seed there
  // too.
  put("folder_archive", "backup.zip", read_all(zip));

  // Sealed: one piece, and several small ones.
  for (auto [name, chunk] : {std::pair{"sealed-one", std::uint64_t{65536}},
                             std::pair{"sealed-pieces", backup::kMinChunk}}) {
    const fs::path out = scratch / name;
    // One iteration keeps the header under the target's limit of 1000, so it goes on to unseal the
    // pieces instead of returning early.
    check(backup::seal_backup_file(zip.string(), out.string(), kPassword, 1, chunk).ok(),
          "a sealed backup");
    put("backup_file", name, read_all(out));
  }
  const fs::path empty = scratch / "empty.zip";
  write_file(empty, "");
  check(backup::seal_backup_file(empty.string(), (scratch / "sealed-empty").string(), kPassword, 1,
                                 backup::kMinChunk)
            .ok(),
        "a sealed empty file");
  put("backup_file", "sealed-empty", read_all(scratch / "sealed-empty"));
}

void config_envelope() {
  // Fixed values of 16 and 12 bytes. The seal call gets only a pointer to `iv`, without a length,
  // and the envelope must carry the same salt, iv and iteration count or the text could not be
  // opened.
  const std::string salt = "0123456789abcdef", iv = "0123456789ab";
  crypto::Key key;
  check(crypto::derive_key(kPassword, salt, 1, key), "a key");
  std::string sealed;
  crypto::Gcm gcm(key);
  check(gcm.seal(reinterpret_cast<const unsigned char*>(iv.data()), {},
                 R"({"theme":"dark","font":"ไทย"})", sealed),
        "a sealed text");
  // Filled by position, so the nine values must follow the order in which the record declares its
  // fields.
  const crypto::EncryptedBackup e{"penrik",
                                  "penrik-config-backup-encrypted",
                                  1,
                                  "PBKDF2-SHA256",
                                  1,
                                  crypto::base64_encode(salt),
                                  crypto::base64_encode(iv),
                                  "AES-GCM",
                                  crypto::base64_encode(sealed)};
  const Json envelope = Json::parse(crypto::envelope_text(e));
  Json call = {{"envelope", envelope}, {"password", kPassword}};
  put("config_envelope", "object", call.dump());
  // The same values with their names dropped, in the order items() walks them, to try the envelope
  // as a JSON array.
  Json as_array = Json::array();
  for (const auto& [k, v] : envelope.items()) as_array.push_back(v);
  put("config_envelope", "array", Json{{"envelope", as_array}, {"password", kPassword}}.dump());
  // Only the password changes: the envelope is still well formed, and the failure comes at
  // decryption.
  call["password"] = "wrong";
  put("config_envelope", "wrong-password", call.dump());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  // A writable array, because mkdtemp replaces the X characters in place with the name it made.
  char tmpl[] = "/tmp/penrik-seeds-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path scratch = tmpl;

  launch_args();
  single_instance();
  sync_records();
  sync_lock();
  base64();
  session_file();
  diagram_path();
  archives(scratch);
  config_envelope();

  // By now put() has copied each finished archive into the corpus, so the working files can go. A
  // failed check exits before this line and leaves them in place.
  fs::remove_all(scratch);
  return 0;
}
