/*
 * Ties command names to the functions that carry them out: register_commands gives the dispatcher
 * one body per name, so a name here must match the command exactly, while the body's own signature
 * stays in bodies.h.
 */
#include "backup/commands.h"

#include "backup/bodies.h"

namespace penrik::backup {

void register_commands(Dispatcher& d) {
  d.set_body("backup_write", backup_write);
  d.set_body("backup_read", backup_read);
  d.set_body("backup_restore_kb", backup_restore_kb);
  d.set_body("backup_encrypt", backup_encrypt);
  d.set_body("backup_decrypt", backup_decrypt);
  d.set_body("backup_passphrase", backup_passphrase);
  d.set_body("list_backup_files", list_backup_files);
  d.set_body("kb_list_backups", kb_list_backups);
  d.set_body("kb_backup_zip", kb_backup_zip);
  d.set_body("kb_restore_zip", kb_restore_zip);
  d.set_body("write_rotating_backup", write_rotating_backup);
}

}  // namespace penrik::backup
