/*
 * Gives three share-sheet export commands one shared body, which ignores its arguments and answers
 * with a fixed error.
 */
#include "mobile_export/commands.h"

namespace penrik::mobile_export {

void register_commands(Dispatcher& d) {
  for (const char* name :
       {"mobile_export_share", "mobile_export_write_file", "mobile_export_render_pdf"}) {
    d.set_body(name, [](const Args&, CommandContext&) {
      return Outcome::error("Share-sheet export is only available on iOS/iPadOS.");
    });
  }
}

}  // namespace penrik::mobile_export
