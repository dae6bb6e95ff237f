// Every command the page may call, with how it runs and its arguments in reading
// order. The bodies live with the subsystem that owns each command.
#include <algorithm>

#include "lib/command.h"

namespace penrik {
namespace {

using K = ArgKind;
using M = RunMode;

// The order is part of the calling convention: a record may arrive as a plain array, and its
// values are then matched to these names by position. Moving a name would give such a caller's
// values to the wrong fields. The table copies this list while it is being built, so no static
// initialiser elsewhere may look up a command before this one has run.
const std::vector<std::string_view> kEncryptedBackupFields = {
    "app", "kind", "version", "kdf", "iterations", "salt", "iv", "cipher", "data"};

// Runs once, when the index is first needed. The specs hold views of their names and keys rather
// than copies, so whatever is put in here must live as long as the program, as string literals do.
std::vector<CommandSpec> build_table() {
  const ArgSpec bookmark{"bookmarkId", K::Text};
  const ArgSpec rel_path{"relPath", K::Text};
  const ArgSpec rel_dir{"relDir", K::Text};
  const ArgSpec trashed{"trashedName", K::Text};
  // Both sync commands end with these five arguments, so a change here alters the two of them
  // together.
  const std::vector<ArgSpec> sync_common_tail = {{"device", K::Text},
                                                 {"hold", K::Texts},
                                                 {"parallel", K::OptCount},
                                                 {"allowMassDelete", K::OptFlag},
                                                 {"restore", K::OptFlag}};
  // Puts three leading arguments before the shared tail. With "remoteRoot" the order becomes
  // module, localRoot, remoteRoot, device, hold, parallel, allowMassDelete, restore; with
  // "driveFolder" only the third key differs. The key is kept as a view, so pass a literal and not
  // a temporary string.
  auto sync_args = [&](std::string_view remote_key) {
    std::vector<ArgSpec> a = {{"module", K::Text}, {"localRoot", K::Text}, {remote_key, K::Text}};
    a.insert(a.end(), sync_common_tail.begin(), sync_common_tail.end());
    return a;
  };

  // A row gives the name, the run mode, the arguments and, where needed, the raw-body flag.
  // Checking stops at the first bad argument, so the order within a row decides which rejection
  // the page sees when several are wrong. The mode decides where the body starts: a Main row runs
  // on the caller's thread and holds it until the body returns, so lengthy work belongs in one of
  // the task modes.
  return {
      // Application shell
      {"app_platform", M::Main, {}},
      {"device_default_name", M::Main, {}},
      {"list_system_fonts", M::TaskPool, {}},
      {"read_clipboard_html", M::Task, {}},
      {"filter_supported_paths", M::Main, {{"paths", K::Texts}}},
      {"open_initial_file", M::Task, {}},
      {"take_pending_open", M::Main, {}},
      {"take_pending_capture", M::Main, {}},
      {"load_session", M::Main, {}},
      {"save_session", M::Main, {{"payload", K::Text}}},
      // Files, folders and Knowledge Base
      {"read_text_file", M::Task, {{"path", K::Text}}},
      {"write_text_file",
       M::Task,
       {{"path", K::Text},
        {"content", K::Text},
        {"atomic", K::OptFlag},
        {"expect", K::OptText},
        {"device", K::OptText}}},
      {"file_stat", M::Task, {{"path", K::Text}}},
      {"file_create", M::Task, {{"path", K::Text}, {"content", K::Text}}},
      {"file_rename", M::Task, {{"from", K::Text}, {"to", K::Text}}},
      {"file_delete", M::Task, {{"path", K::Text}}},
      {"folder_create", M::Task, {{"path", K::Text}}},
      {"path_is_dir", M::Task, {{"path", K::Text}}},
      {"copy_file_into", M::Task, {{"src", K::Text}, {"destDir", K::Text}}},
      {"save_image_bytes",
       M::Task,
       {{"destDir", K::Text}, {"stem", K::Text}, {"ext", K::Text}, {"dataBase64", K::Text}}},
      {"write_binary_file", M::Task, {{"path", K::Text}, {"dataBase64", K::Text}}},
      {"save_downloaded_file", M::Task, {{"path", K::Text}, {"dataBase64", K::Text}}},
      {"open_external", M::Task, {{"url", K::Text}}},
      {"open_html_in_browser", M::Task, {{"path", K::OptText}, {"content", K::Text}}},
      {"reveal_in_explorer", M::Task, {{"path", K::Text}}},
      {"vault_list_files", M::Task, {{"path", K::Text}}},
      {"kb_list", M::Task, {{"root", K::Text}}},
      {"kb_search", M::Task, {{"root", K::Text}, {"query", K::Text}}},
      {"kb_create", M::Task, {{"root", K::Text}, {"filename", K::Text}, {"content", K::Text}}},
      // Folder synchronisation
      {"sync_folders", M::Main, sync_args("remoteRoot")},
      {"drive_sync", M::Main, sync_args("driveFolder")},
      {"sync_set_hold", M::Main, {{"module", K::Text}, {"paths", K::Texts}}},
      {"sync_pending", M::Task, {{"localRoot", K::Text}, {"remoteKey", K::Text}}},
      {"read_sync_diag", M::Main, {}},
      {"clear_sync_diag", M::Main, {}},
      // Google Drive and sign-in
      {"google_configured", M::Main, {}},
      {"google_status", M::Main, {}},
      {"google_connect", M::TaskThread, {}},
      {"google_cancel_connect", M::Main, {}},
      {"google_account", M::TaskThread, {}},
      {"google_disconnect", M::Main, {}},
      {"google_ios_connect", M::Main, {}},
      {"google_ios_complete", M::TaskThread, {{"callbackUrl", K::Text}}},
      // Backup and encryption
      {"backup_write",
       M::TaskPool,
       {{"target", K::Text},
        {"manifest", K::Text},
        {"kbRoot", K::OptText},
        {"password", K::OptText},
        {"keep", K::OptCount}}},
      {"backup_read", M::TaskPool, {{"path", K::Text}, {"password", K::OptText}}},
      {"backup_restore_kb",
       M::TaskPool,
       {{"path", K::Text}, {"password", K::OptText}, {"target", K::Text}}},
      {"backup_encrypt", M::TaskPool, {{"plaintext", K::Text}, {"password", K::Text}}},
      {"backup_decrypt",
       M::TaskPool,
       {{"envelope", K::Record, "EncryptedBackup", kEncryptedBackupFields},
        {"password", K::Text}}},
      {"backup_passphrase", M::Main, {}},
      {"list_backup_files", M::Task, {{"folder", K::Text}}},
      {"kb_backup_zip",
       M::Task,
       {{"root", K::Text}, {"backupFolder", K::Text}, {"filename", K::Text}, {"keep", K::Count}}},
      {"kb_list_backups", M::Task, {{"backupFolder", K::Text}}},
      {"kb_restore_zip", M::Task, {{"zipPath", K::Text}, {"targetFolder", K::Text}}},
      {"write_rotating_backup",
       M::Task,
       {{"folder", K::Text}, {"filename", K::Text}, {"content", K::Text}, {"keep", K::Count}}},
      // Text recognition
      {"ocr_provider", M::Main, {}},
      {"ocr_image", M::TaskPool, {{"path", K::Text}}},
      {"ocr_image_data", M::TaskPool, {}, /*raw_body=*/true},
      // Export, printing and diagrams
      {"export_pdf_native", M::Task, {{"html", K::Text}, {"outputPath", K::Text}}},
      {"print_native", M::Task, {{"html", K::Text}}},
      {"diagram_editor_available", M::Main, {}},
      // Phone-build features
      {"mobile_roots", M::Main, {}},
      {"mobile_list_dir", M::Main, {{"dir", K::Text}}},
      {"mobile_trash", M::Main, {{"root", K::Text}, {"path", K::Text}}},
      {"mobile_list_trash", M::Main, {{"root", K::Text}}},
      {"mobile_restore_trash", M::Main, {{"root", K::Text}, trashed}},
      {"mobile_delete_trash", M::Main, {{"root", K::Text}, trashed}},
      {"mobile_empty_trash", M::Main, {{"root", K::Text}}},
      {"mobile_export_share", M::Task, {{"path", K::Text}}},
      {"mobile_export_write_file", M::Task, {{"base64", K::Text}, {"fileName", K::Text}}},
      {"mobile_export_render_pdf", M::Task, {{"html", K::Text}, {"fileName", K::Text}}},
      {"ext_vault_pick", M::Task, {}},
      {"ext_vault_list", M::Task, {bookmark, rel_dir}},
      {"ext_vault_read", M::Task, {bookmark, rel_path}},
      {"ext_vault_read_bytes", M::Task, {bookmark, rel_path}},
      {"ext_vault_write", M::Task, {bookmark, rel_path, {"content", K::Text}}},
      {"ext_vault_create", M::Task, {bookmark, rel_path, {"content", K::Text}}},
      {"ext_vault_mkdir", M::Task, {bookmark, rel_dir}},
      {"ext_vault_rename", M::Task, {bookmark, {"fromRel", K::Text}, {"toRel", K::Text}}},
      {"ext_vault_trash", M::Task, {bookmark, rel_path}},
      {"ext_vault_list_trash", M::Task, {bookmark}},
      {"ext_vault_restore_trash", M::Task, {bookmark, trashed}},
      {"ext_vault_delete_trash", M::Task, {bookmark, trashed}},
      {"ext_vault_empty_trash", M::Task, {bookmark}},
      {"ext_vault_forget", M::Task, {bookmark}},
  };
}

// Names grouped by length: a name of a length no command has is refused at once,
// and otherwise only the names of that length are compared.
struct Index {
  // Declared before the groups and filled before the constructor's body runs, so the loop there
  // sees the finished table.
  std::vector<CommandSpec> table = build_table();
  // The slot number is the name's length in bytes. The pointers lead into the table above, so that
  // vector must not grow, shrink or be reordered afterwards, and an Index must not be copied, as
  // the copy would still point into the first one.
  std::vector<std::vector<const CommandSpec*>> by_length;
  Index() {
    for (const auto& spec : table) {
      // Grows only when a longer name turns up: "kb_list" has 7 bytes and needs slot 7, hence at
      // least 8 slots. Lengths that no name has stay as empty groups.
      if (by_length.size() <= spec.name.size()) by_length.resize(spec.name.size() + 1);
      // The loop variable is a reference, so this address is that of the table's own element and
      // not of a passing copy.
      by_length[spec.name.size()].push_back(&spec);
    }
  }
};

// The one instance is built on the first call, and the language makes other threads wait until it
// is complete. It is constant from then on, so lookups from several threads need no lock, and
// pointers into it stay good until the program ends.
const Index& index() {
  static const Index idx;
  return idx;
}

}  // namespace

const std::vector<CommandSpec>& command_table() { return index().table; }

// The returned pointer may be kept, and the spec's name can serve as a lasting map key, unlike the
// caller's own view.
const CommandSpec* find_command(std::string_view name) {
  const auto& idx = index();
  // This guards the indexing below. The longest name has 24 bytes, so there are 25 slots and a
  // name of 25 bytes or more stops here; an empty name passes but finds slot 0 empty.
  if (name.size() >= idx.by_length.size()) return nullptr;
  for (const CommandSpec* spec : idx.by_length[name.size()]) {
    if (spec->name == name) return spec;
  }
  return nullptr;
}

}  // namespace penrik
