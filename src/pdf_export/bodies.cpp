#include "pdf_export/bodies.h"

namespace penrik::pdf_export {

Outcome print_native(const dispatch::Args&, dispatch::CommandContext&) {
  return Outcome::error("Native print is only used on macOS.");
}

}  // namespace penrik::pdf_export
