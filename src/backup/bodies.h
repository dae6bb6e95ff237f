#pragma once
// The bodies of the backup commands, one per command of the table.
#include "dispatch/command.h"
#include "dispatch/context.h"
#include "lib/outcome.h"

namespace penrik::backup {

using dispatch::Args;
using dispatch::CommandContext;

Outcome backup_write(const Args& a, CommandContext& ctx);
Outcome backup_read(const Args& a, CommandContext& ctx);
Outcome backup_restore_kb(const Args& a, CommandContext& ctx);
Outcome backup_encrypt(const Args& a, CommandContext& ctx);
Outcome backup_decrypt(const Args& a, CommandContext& ctx);
Outcome backup_passphrase(const Args& a, CommandContext& ctx);
Outcome list_backup_files(const Args& a, CommandContext& ctx);
Outcome kb_list_backups(const Args& a, CommandContext& ctx);
Outcome kb_backup_zip(const Args& a, CommandContext& ctx);
Outcome kb_restore_zip(const Args& a, CommandContext& ctx);
Outcome write_rotating_backup(const Args& a, CommandContext& ctx);
// The automatic-backup password, kept in the user's keyring.
Outcome backup_keyring_read(const Args& a, CommandContext& ctx);
Outcome backup_keyring_write(const Args& a, CommandContext& ctx);

}  // namespace penrik::backup
