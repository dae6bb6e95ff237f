#include "pdf_export/bodies.h"

#include "pdf_export/pdf_job.h"

namespace penrik::pdf_export {

Outcome export_pdf_native(const dispatch::Args& a, dispatch::CommandContext& ctx) {
  auto started = start_pdf_export(ctx.platform, a.text("html"), a.text("outputPath"),
                                  a.opt_text("exportId"));
  if (!started) return started.error();
  return Outcome::value();
}

Outcome print_native(const dispatch::Args&, dispatch::CommandContext&) {
  return Outcome::error("Native print is only used on macOS.");
}

}  // namespace penrik::pdf_export
