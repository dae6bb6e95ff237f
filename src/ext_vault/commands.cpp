/*
 * Gives each listed external-vault command a body that fails with the same message and touches no
 * file.
 */
#include "ext_vault/commands.h"

namespace penrik::ext_vault {

void register_commands(Dispatcher& d) {
  for (const char* name :
       {"ext_vault_pick", "ext_vault_list", "ext_vault_read", "ext_vault_read_bytes",
        "ext_vault_write", "ext_vault_create", "ext_vault_mkdir", "ext_vault_rename",
        "ext_vault_trash", "ext_vault_list_trash", "ext_vault_restore_trash",
        "ext_vault_delete_trash", "ext_vault_empty_trash", "ext_vault_forget"}) {
    // The lambda captures nothing, so it doesn't depend on the loop's name after registration.
    d.set_body(name, [](const Args&, CommandContext&) {
      return Outcome::error("External-folder vaults are only available on iOS/iPadOS.");
    });
  }
}

}  // namespace penrik::ext_vault
