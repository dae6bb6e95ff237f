// Every command the page may call: how it runs, its arguments in reading order, and
// its body, which lives with the subsystem that owns the command. A command whose
// subsystem is not built yet names the shared body that says so.
#include "app/command_table.h"

#include "app/bodies.h"
#include "backup/bodies.h"
#include "diagram_editor/bodies.h"
#include "export_build/prepared.h"
#include "ext_vault/bodies.h"
#include "files/bodies.h"
#include "google/bodies.h"
#include "kb/bodies.h"
#include "mobile/bodies.h"
#include "mobile_export/bodies.h"
#include "ocr/mod.h"
#include "pdf_export/bodies.h"
#include "sync/bodies.h"

namespace penrik::app {
namespace {

using dispatch::ArgSpec;
using dispatch::CommandSpec;
using K = dispatch::ArgKind;
using M = dispatch::RunMode;

// The argument reader gets these nine names through the "envelope" argument of backup_decrypt, the
// one row of kind K::Record, next to the type name "EncryptedBackup". The list is a
// namespace-scope vector filled while the program's statics are set up, and build_table() reads
// it, so the first call to command_table() has to come after that set-up, not from another
// source's static initializer.
const std::vector<std::string_view> kEncryptedBackupFields = {
    "app", "kind", "version", "kdf", "iterations", "salt", "iv", "cipher", "data"};

// Returns the whole table by value, one row for each command. The argument specs declared first
// are shared pieces that the braces below copy into the rows, so nothing in the result refers back
// to these locals. A key used by several rows is spelled once here, which keeps those rows from
// drifting apart; changing one of these strings changes the argument name of every row that uses
// it.
std::vector<CommandSpec> build_table() {
  // First argument of every ext_vault row except ext_vault_pick, which takes none.
  const ArgSpec bookmark{"bookmarkId", K::Text};
  // Used by the ext_vault rows that read, write, create or trash a file. It is not interchangeable
  // with rel_dir: the two have the same kind but different keys, so swapping them in a row would
  // make the command look for an argument under another name.
  const ArgSpec rel_path{"relPath", K::Text};
  // Used by ext_vault_list and ext_vault_mkdir, which act on a folder.
  const ArgSpec rel_dir{"relDir", K::Text};
  // Shared by the restore and delete rows of both trash families: it follows "root" in the mobile
  // rows and the bookmark in the ext_vault rows.
  const ArgSpec trashed{"trashedName", K::Text};
  // The five arguments that sync_folders and drive_sync have in common, in reading order. "device"
  // and "hold" have plain kinds, while the last three have the Opt kinds. An argument added here
  // reaches both commands at once, so both bodies must be ready for it.
  const std::vector<ArgSpec> sync_common_tail = {{"device", K::Text},
                                                 {"hold", K::Texts},
                                                 {"parallel", K::OptCount},
                                                 {"allowMassDelete", K::OptFlag},
                                                 {"restore", K::OptFlag}};
  // Builds the argument list of a folder sync, in which only the key of the third argument differs
  // between the two commands. sync_args("driveFolder") yields module, localRoot, driveFolder, then
  // device, hold, parallel, allowMassDelete and restore: three own arguments plus the five of the
  // tail. The lambda captures the tail by reference, so it must not outlive build_table(). Both
  // calls pass string literals, whose characters last as long as the program.
  auto sync_args = [&](std::string_view remote_key) {
    // The remote key has to stay in third place, before the shared tail, because the list order is
    // the reading order.
    std::vector<ArgSpec> a = {{"module", K::Text}, {"localRoot", K::Text}, {remote_key, K::Text}};
    // Copies the tail rather than moving it, since the lambda runs once for each of the two sync
    // rows and the second call needs it intact.
    a.insert(a.end(), sync_common_tail.begin(), sync_common_tail.end());
    return a;
  };

  // A row is filled by position: name, run mode, arguments, body, raw-body flag, second body slot.
  // Ordinary rows stop at the body or the flag. The rows ocr_image, ocr_image_data and
  // export_docx_native put nullptr in the fourth place and their function in the sixth, which is
  // why ocr_image spells out a false flag: without it the function would land in the flag's place.
  // Inserting or reordering members of CommandSpec therefore shifts every row here. save_session
  // is M::Serial like the workspace and trash rows, so two saves run in the order they were
  // called.
  return {
      // Application shell
      {"app_platform", M::Main, {}, app::app_platform},
      {"device_default_name", M::Main, {}, app::device_default_name},
      {"list_system_fonts", M::TaskPool, {}, app::list_system_fonts},
      {"read_clipboard_html", M::Task, {}, app::read_clipboard_html},
      {"filter_supported_paths", M::Main, {{"paths", K::Texts}}, app::filter_supported_paths},
      {"open_initial_file", M::Task, {}, app::open_initial_file},
      {"take_pending_open", M::Main, {}, app::take_pending_open},
      {"take_pending_capture", M::Main, {}, app::take_pending_capture},
      {"load_session", M::Main, {}, app::load_session},
      {"save_session", M::Serial, {{"payload", K::Text}}, app::save_session, /*raw_body=*/true},
      // Files, folders and Knowledge Base
      {"read_text_file", M::Task, {{"path", K::Text}}, files::read_text_file},
      {"write_text_file",
       M::Task,
       {{"path", K::Text},
        {"content", K::Text},
        {"atomic", K::OptFlag},
        {"expect", K::OptText},
        {"device", K::OptText}},
       files::write_text_file},
      {"file_stat", M::Task, {{"path", K::Text}}, files::file_stat},
      {"file_create", M::Task, {{"path", K::Text}, {"content", K::Text}}, files::file_create},
      {"file_rename", M::Task, {{"from", K::Text}, {"to", K::Text}}, files::file_rename},
      {"file_delete", M::Task, {{"path", K::Text}}, files::file_delete},
      {"folder_create", M::Task, {{"path", K::Text}}, files::folder_create},
      {"path_is_dir", M::Task, {{"path", K::Text}}, files::path_is_dir},
      {"copy_file_into", M::Task, {{"src", K::Text}, {"destDir", K::Text}}, files::copy_file_into},
      {"save_image_bytes",
       M::Task,
       {{"destDir", K::Text}, {"stem", K::Text}, {"ext", K::Text}, {"dataBase64", K::Text}},
       files::save_image_bytes},
      {"write_binary_file",
       M::Task,
       {{"path", K::Text}, {"dataBase64", K::Text}},
       files::write_binary_file,
       /*raw_body=*/true},
      {"save_downloaded_file",
       M::Task,
       {{"path", K::Text}, {"dataBase64", K::Text}},
       files::save_downloaded_file},
      {"open_external", M::Task, {{"url", K::Text}}, files::open_external},
      {"open_html_in_browser",
       M::Task,
       {{"path", K::OptText}, {"content", K::Text}},
       files::open_html_in_browser},
      {"reveal_in_explorer", M::Task, {{"path", K::Text}}, files::reveal_in_explorer},
      {"vault_list_files", M::Task, {{"path", K::Text}, {"unless", K::OptText}}, files::vault_list_files},
      {"vault_list_folder", M::Task, {{"path", K::Text}}, files::vault_list_folder},
      {"kb_list", M::Task, {{"root", K::Text}}, kb::kb_list},
      {"kb_search", M::Task, {{"root", K::Text}, {"query", K::Text}}, kb::kb_search},
      {"kb_create",
       M::Task,
       {{"root", K::Text}, {"filename", K::Text}, {"content", K::Text}},
       kb::kb_create},
      // Folder synchronisation
      {"sync_folders", M::Main, sync_args("remoteRoot"), sync::sync_folders},
      {"drive_sync", M::Main, sync_args("driveFolder"), google::drive_sync},
      {"sync_set_hold", M::Main, {{"module", K::Text}, {"paths", K::Texts}}, sync::sync_set_hold},
      {"sync_pending", M::Task, {{"localRoot", K::Text}, {"remoteKey", K::Text}}, sync::sync_pending},
      {"read_sync_diag", M::Main, {}, sync::read_sync_diag},
      {"clear_sync_diag", M::Main, {}, sync::clear_sync_diag},
      // Google Drive and sign-in
      {"google_configured", M::Main, {}, google::google_configured},
      {"google_status", M::Main, {}, google::google_status},
      {"google_connect", M::TaskThread, {}, google::google_connect},
      {"google_cancel_connect", M::Main, {}, google::google_cancel_connect},
      {"google_account", M::TaskThread, {}, google::google_account},
      {"google_disconnect", M::Main, {}, google::google_disconnect},
      {"google_ios_connect", M::Main, {}, google::google_ios_connect},
      {"google_ios_complete", M::TaskThread, {{"callbackUrl", K::Text}}, google::google_ios_complete},
      // Backup and encryption
      {"backup_write",
       M::TaskPool,
       {{"target", K::Text},
        {"manifest", K::Text},
        {"kbRoot", K::OptText},
        {"password", K::OptText},
        {"keep", K::OptCount}},
       backup::backup_write},
      {"backup_read", M::TaskPool, {{"path", K::Text}, {"password", K::OptText}}, backup::backup_read},
      {"backup_restore_kb",
       M::TaskPool,
       {{"path", K::Text}, {"password", K::OptText}, {"target", K::Text}},
       backup::backup_restore_kb},
      {"backup_encrypt", M::TaskPool, {{"plaintext", K::Text}, {"password", K::Text}}, backup::backup_encrypt},
      {"backup_decrypt",
       M::TaskPool,
       {{"envelope", K::Record, "EncryptedBackup", kEncryptedBackupFields}, {"password", K::Text}},
       backup::backup_decrypt},
      {"backup_passphrase", M::Main, {}, backup::backup_passphrase},
      {"list_backup_files", M::Task, {{"folder", K::Text}}, backup::list_backup_files},
      {"kb_backup_zip",
       M::Task,
       {{"root", K::Text}, {"backupFolder", K::Text}, {"filename", K::Text}, {"keep", K::Count}},
       backup::kb_backup_zip},
      {"kb_list_backups", M::Task, {{"backupFolder", K::Text}}, backup::kb_list_backups},
      {"kb_restore_zip", M::Task, {{"zipPath", K::Text}, {"targetFolder", K::Text}}, backup::kb_restore_zip},
      {"write_rotating_backup",
       M::Task,
       {{"folder", K::Text}, {"filename", K::Text}, {"content", K::Text}, {"keep", K::Count}},
       backup::write_rotating_backup},
      // The keyring may ask to be unlocked: off the main thread, on the blocking pool.
      {"backup_keyring_read", M::TaskPool, {}, backup::backup_keyring_read},
      {"backup_keyring_write",
       M::TaskPool,
       {{"password", K::Text}},
       backup::backup_keyring_write},
      // Text recognition
      {"ocr_provider", M::Main, {}, ocr::ocr_provider},
      {"ocr_image", M::TaskPool, {{"path", K::Text}}, nullptr, false, ocr::ocr_image},
      {"ocr_image_data", M::TaskPool, {}, nullptr, /*raw_body=*/true, ocr::ocr_image_data},
      // Export, printing and diagrams
      {"export_pdf_native",
       M::Task,
       {{"html", K::Text}, {"outputPath", K::Text}, {"exportId", K::OptText}},
       pdf_export::export_pdf_native,
       /*raw_body=*/true},
      {"prepare_export", M::Task, {{"exportId", K::Text}}, export_build::prepare_export,
       /*raw_body=*/true},
      {"export_docx_native", M::Task, {{"outputPath", K::Text}, {"exportId", K::Text}}, nullptr,
       /*raw_body=*/true, export_build::export_docx_native},
      {"print_native", M::Task, {{"html", K::Text}}, pdf_export::print_native},
      {"diagram_editor_available", M::Main, {}, diagram_editor::diagram_editor_available},
      // Phone-build features
      // The workspace and trash commands run in call order on the serial worker, so no
      // index is read and written by two calls at once; listings read on every core.
      {"mobile_roots", M::Serial, {}, mobile::mobile_roots},
      {"mobile_list_dir", M::TaskPool, {{"dir", K::Text}}, mobile::mobile_list_dir},
      {"mobile_trash", M::Serial, {{"root", K::Text}, {"path", K::Text}}, mobile::mobile_trash},
      {"mobile_list_trash", M::Serial, {{"root", K::Text}}, mobile::mobile_list_trash},
      {"mobile_restore_trash", M::Serial, {{"root", K::Text}, trashed}, mobile::mobile_restore_trash},
      {"mobile_delete_trash", M::Serial, {{"root", K::Text}, trashed}, mobile::mobile_delete_trash},
      {"mobile_empty_trash", M::Serial, {{"root", K::Text}}, mobile::mobile_empty_trash},
      {"mobile_export_share", M::Task, {{"path", K::Text}}, mobile_export::only_on_ios},
      {"mobile_export_write_file",
       M::Task,
       {{"base64", K::Text}, {"fileName", K::Text}},
       mobile_export::only_on_ios},
      {"mobile_export_render_pdf",
       M::Task,
       {{"html", K::Text}, {"fileName", K::Text}},
       mobile_export::only_on_ios},
      {"ext_vault_pick", M::Task, {}, ext_vault::only_on_ios},
      {"ext_vault_list", M::Task, {bookmark, rel_dir}, ext_vault::only_on_ios},
      {"ext_vault_read", M::Task, {bookmark, rel_path}, ext_vault::only_on_ios},
      {"ext_vault_read_bytes", M::Task, {bookmark, rel_path}, ext_vault::only_on_ios},
      {"ext_vault_write",
       M::Task,
       {bookmark, rel_path, {"content", K::Text}},
       ext_vault::only_on_ios},
      {"ext_vault_create",
       M::Task,
       {bookmark, rel_path, {"content", K::Text}},
       ext_vault::only_on_ios},
      {"ext_vault_mkdir", M::Task, {bookmark, rel_dir}, ext_vault::only_on_ios},
      {"ext_vault_rename",
       M::Task,
       {bookmark, {"fromRel", K::Text}, {"toRel", K::Text}},
       ext_vault::only_on_ios},
      {"ext_vault_trash", M::Task, {bookmark, rel_path}, ext_vault::only_on_ios},
      {"ext_vault_list_trash", M::Task, {bookmark}, ext_vault::only_on_ios},
      {"ext_vault_restore_trash", M::Task, {bookmark, trashed}, ext_vault::only_on_ios},
      {"ext_vault_delete_trash", M::Task, {bookmark, trashed}, ext_vault::only_on_ios},
      {"ext_vault_empty_trash", M::Task, {bookmark}, ext_vault::only_on_ios},
      {"ext_vault_forget", M::Task, {bookmark}, ext_vault::only_on_ios},
  };
}

}  // namespace

// Hands out one shared, read-only table. The reference and the addresses of the rows stay valid
// until the program's statics are destroyed, because the vector is const and never grows after it
// is built.
const std::vector<CommandSpec>& command_table() {
  // Built on the first call and reused by each later one. The language guarantees that threads
  // arriving together wait for a single construction, so no lock is needed; if building throws,
  // the next call tries again.
  static const std::vector<CommandSpec> table = build_table();
  return table;
}

}  // namespace penrik::app
