// Hands every subsystem's command bodies to the dispatcher.
#include "ext_vault/commands.h"
#include "files/commands.h"
#include "kb/commands.h"
#include "lib/dispatcher.h"
#include "lib/shell_commands.h"
#include "mobile_export/commands.h"
#include "pdf_export/commands.h"
#include "sync/commands.h"

namespace penrik {

// Every call gets the same dispatcher, so `d` has the command bodies of all seven only once this
// returns. A further subsystem needs its include and a call here.
void register_all_commands(Dispatcher& d) {
  ext_vault::register_commands(d);
  files::register_commands(d);
  kb::register_commands(d);
  mobile_export::register_commands(d);
  pdf_export::register_commands(d);
  register_shell_commands(d);
  sync::register_commands(d);
}

}  // namespace penrik
