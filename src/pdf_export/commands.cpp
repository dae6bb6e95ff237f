#include "pdf_export/commands.h"

namespace penrik::pdf_export {

void register_commands(Dispatcher& d) {
  // Printing through the system dialog is the macOS build's; here the page prints
  // through its own export.
  d.set_body("print_native", [](const Args&, CommandContext&) {
    return Outcome::error("Native print is only used on macOS.");
  });
}

}  // namespace penrik::pdf_export
