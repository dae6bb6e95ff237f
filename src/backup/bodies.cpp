/*
 * Turns the arguments of a backup command into a call to the backup or crypto code, and the result
 * into an Outcome. On failure a body passes on the worker's message; on success it answers a plain
 * value, a small JSON object or nothing. The bodies keep no state between calls; the keyring pair
 * stores and reads its password through the platform in the context. A password that comes in as
 * an argument sits in a Password object for the length of the call, so early returns wipe it too.
 */
#include "backup/bodies.h"

#include <fmt/format.h>

#include "backup/backup_file.h"
#include "backup/folder_backups.h"
#include "backup/listings.h"
#include "backup/restore.h"
#include "backup/sealed_file.h"
#include "crypto/envelope.h"
#include "crypto/secret.h"

namespace penrik::backup {

namespace {

// Works for any result type because only the message is read. Call it on a failed result only:
// nothing here checks that an error is present.
template <class T>
Outcome fail(const Result<T>& r) {
  return Outcome::error(r.error().message);
}

// The password argument, copied once and wiped when the call ends.
struct Password {
  std::optional<std::string> value;
  explicit Password(std::optional<std::string> v) : value(std::move(v)) {}
  ~Password() {
    // An absent password has no buffer, so the optional is tested before it is dereferenced.
    if (value) crypto::wipe(value->data(), value->size());
  }
};

}  // namespace

Outcome backup_write(const Args& a, CommandContext&) {
  std::optional<std::string> kb = a.opt_text("kbRoot");
  // An empty kbRoot counts as no folder, so write_backup gets an empty optional for "" just as for
  // a missing argument.
  if (kb && kb->empty()) kb.reset();
  Password pw(a.opt_text("password"));
  // Here keep may be missing and is passed on as absent, whereas the per-folder backups below read
  // it with count.
  auto r = write_backup(a.text("target"), a.text("manifest"), kb, pw.value, a.opt_count("keep"),
                        kBackupIterations, kBackupChunk);
  if (!r) return fail(r);
  Json out = Json::object();
  out["kbFiles"] = r->kbFiles;
  out["bytes"] = r->bytes;
  return Outcome::value(std::move(out));
}

Outcome backup_read(const Args& a, CommandContext&) {
  Password pw(a.opt_text("password"));
  auto r = read_backup(a.text("path"), pw.value);
  if (!r) return fail(r);
  Json out = Json::object();
  out["manifest"] = r->manifest;
  out["kbFiles"] = r->kbFiles;
  out["locked"] = r->locked;
  return Outcome::value(std::move(out));
}

Outcome backup_restore_kb(const Args& a, CommandContext&) {
  Password pw(a.opt_text("password"));
  auto r = restore_kb_backup(a.text("path"), pw.value, a.text("target"));
  if (!r) return fail(r);
  return Outcome::value(*r);
}

Outcome backup_encrypt(const Args& a, CommandContext&) {
  Password pw(a.text("password"));
  // The password is read with text, not opt_text, so the optional is set and can be dereferenced
  // without a test.
  auto r = crypto::encrypt_config_backup(a.text("plaintext"), *pw.value);
  if (!r) return fail(r);
  return Outcome::value(*r);
}

Outcome backup_decrypt(const Args& a, CommandContext&) {
  auto envelope = crypto::envelope_from_json(a.record("envelope"));
  // The parsed result is a variant holding either the envelope or the reason it was refused. The
  // std::get below would throw on a reason, so this branch has to return first.
  if (auto* reason = std::get_if<std::string>(&envelope)) {
    return Outcome::error(
        fmt::format("invalid args `envelope` for command `backup_decrypt`: {}", *reason));
  }
  Password pw(a.text("password"));
  auto r = crypto::decrypt_config_backup(std::get<crypto::EncryptedBackup>(envelope), *pw.value);
  if (!r) return fail(r);
  Outcome out = Outcome::value(*r);
  // The wipe works on the decrypted text inside r itself, so the Outcome must be built before it;
  // the other way round the caller would get wiped bytes.
  crypto::wipe(r->data(), r->size());
  return out;
}

Outcome backup_passphrase(const Args&, CommandContext&) {
  auto r = crypto::backup_passphrase();
  if (!r) return fail(r);
  return Outcome::value(*r);
}

Outcome list_backup_files(const Args& a, CommandContext&) {
  // The string argument selects the listing overload of the same name; Args would select this body
  // again.
  auto r = backup::list_backup_files(a.text("folder"));
  if (!r) return fail(r);
  return Outcome::value(to_json(*r));
}

Outcome kb_list_backups(const Args& a, CommandContext&) {
  auto r = backup::kb_list_backups(a.text("backupFolder"));
  if (!r) return fail(r);
  return Outcome::value(to_json(*r));
}

Outcome kb_backup_zip(const Args& a, CommandContext&) {
  auto r = backup::kb_backup_zip(a.text("root"), a.text("backupFolder"), a.text("filename"),
                                 a.count("keep"));
  if (!r) return Outcome::error(r.error().message);
  return Outcome::value();
}

Outcome kb_restore_zip(const Args& a, CommandContext&) {
  auto r = backup::kb_restore_zip(a.text("zipPath"), a.text("targetFolder"));
  if (!r) return fail(r);
  return Outcome::value(*r);
}

Outcome write_rotating_backup(const Args& a, CommandContext&) {
  auto r = backup::write_rotating_backup(a.text("folder"), a.text("filename"), a.text("content"),
                                         a.count("keep"));
  if (!r) return Outcome::error(r.error().message);
  return Outcome::value();
}

namespace {
// The keyring item of the automatic-backup password, and the label the user sees in
// the keyring's own tools.
constexpr const char* kAutoBackupSecret = "autobackup-password";
constexpr const char* kAutoBackupSecretLabel = "Penrik automatic backup password";
}  // namespace

Outcome backup_keyring_read(const Args&, CommandContext& ctx) {
  auto r = ctx.platform.read_secret(kAutoBackupSecret);
  if (!r) return fail(r);
  Outcome out = Outcome::value(*r);
  // As in backup_decrypt, the secret goes into the Outcome first and the buffer in r is wiped
  // after.
  crypto::wipe(r->data(), r->size());
  return out;
}

Outcome backup_keyring_write(const Args& a, CommandContext& ctx) {
  Password pw(a.text("password"));
  auto r = ctx.platform.store_secret(kAutoBackupSecret, kAutoBackupSecretLabel, *pw.value);
  if (!r) return Outcome::error(r.error().message);
  return Outcome::value();
}

}  // namespace penrik::backup
