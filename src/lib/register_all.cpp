// Hands every subsystem's command bodies to the dispatcher.
#include "backup/commands.h"
#include "ext_vault/commands.h"
#include "files/commands.h"
#include "kb/commands.h"
#include "lib/dispatcher.h"
#include "lib/shell_commands.h"
#include "mobile_export/commands.h"
#include "ocr/mod.h"
#include "pdf_export/commands.h"

namespace penrik {

void register_all_commands(Dispatcher& d) {
  backup::register_commands(d);
  ext_vault::register_commands(d);
  files::register_commands(d);
  kb::register_commands(d);
  mobile_export::register_commands(d);
  ocr::register_commands(d);
  pdf_export::register_commands(d);
  register_shell_commands(d);
}

}  // namespace penrik
