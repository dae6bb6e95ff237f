#include "pdf_export/bodies.h"

#include <span>
#include <string_view>

#include "pdf_export/pdf_job.h"

namespace penrik::pdf_export {

namespace {

// The bytes form of a call: one line of JSON with "outputPath" and, when there is
// one, "exportId", then the print page's bytes as they are, so that a large page
// crosses without being quoted inside JSON.
struct PageCall {
  std::string output_path;
  std::optional<std::string> export_id;
  std::string_view html;
};

Result<PageCall> read_page_call(std::span<const std::uint8_t> bytes) {
  const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto line_end = all.find('\n');
  if (line_end == std::string_view::npos) return Error{"The print page came without its header."};
  Json head = Json::parse(all.substr(0, line_end), nullptr, /*allow_exceptions=*/false);
  if (!head.is_object()) return Error{"The print page's header is not a JSON object."};
  PageCall call;
  auto path = head.find("outputPath");
  if (path == head.end() || !path->is_string()) return Error{"The print page's header names no outputPath."};
  call.output_path = path->get<std::string>();
  auto id = head.find("exportId");
  if (id != head.end() && !id->is_null()) {
    if (!id->is_string()) return Error{"The print page's exportId is not a text."};
    call.export_id = id->get<std::string>();
  }
  call.html = all.substr(line_end + 1);
  return call;
}

}  // namespace

Outcome export_pdf_native(const dispatch::Args& a, dispatch::CommandContext& ctx) {
  if (a.has_bytes()) {
    auto call = read_page_call(a.bytes());
    if (!call) return call.error();
    auto started = start_pdf_export(ctx.platform, call->html, call->output_path, call->export_id);
    if (!started) return started.error();
    return Outcome::value();
  }
  auto started = start_pdf_export(ctx.platform, a.text("html"), a.text("outputPath"),
                                  a.opt_text("exportId"));
  if (!started) return started.error();
  return Outcome::value();
}

Outcome print_native(const dispatch::Args&, dispatch::CommandContext&) {
  return Outcome::error("Native print is only used on macOS.");
}

}  // namespace penrik::pdf_export
