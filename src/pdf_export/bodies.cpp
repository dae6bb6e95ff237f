#include "pdf_export/bodies.h"

#include <span>
#include <string_view>
#include <vector>

#include "export_build/prepared.h"
#include "pdf_export/pdf_job.h"
#include "pdf_export/print_pictures.h"

namespace penrik::pdf_export {

namespace {

// The bytes form of a call: one line of JSON with "outputPath" and, when there is
// one, "exportId", then the print page's bytes as they are, so that a large page
// crosses without being quoted inside JSON. A page with note pictures names them in
// "pictures" ({"path", "fallback"} each) and marks their places with "pictureMark"
// and the picture's number; their files are filled in here.
struct PageCall {
  std::string output_path;
  std::optional<std::string> export_id;
  std::string_view html;
  std::string picture_mark;
  std::vector<PagePicture> pictures;
  // Set when the document was asked for ahead with prepare_export.
  bool prepared = false;
};

Result<void> read_pictures(const Json& head, PageCall& call) {
  auto list = head.find("pictures");
  if (list == head.end() || list->is_null()) return {};
  if (!list->is_array()) return Error{"The print page's pictures are not a list."};
  for (const auto& p : *list) {
    auto path = p.is_object() ? p.find("path") : p.end();
    auto fallback = p.is_object() ? p.find("fallback") : p.end();
    if (!p.is_object() || path == p.end() || !path->is_string() || fallback == p.end() ||
        !fallback->is_string()) {
      return Error{"A picture of the print page has no path or fallback."};
    }
    call.pictures.push_back({path->get<std::string>(), fallback->get<std::string>()});
  }
  if (call.pictures.empty()) return {};
  auto mark = head.find("pictureMark");
  if (mark == head.end() || !mark->is_string() || mark->get<std::string>().size() < kMinPictureMark) {
    return Error{"The print page's pictures come without a mark."};
  }
  call.picture_mark = mark->get<std::string>();
  return {};
}

Result<PageCall> read_page_call(std::span<const std::uint8_t> bytes) {
  auto split = dispatch::split_head_line(bytes, "The print page");
  if (!split) return split.error();
  const Json& head = split->head;
  PageCall call;
  auto path = head.find("outputPath");
  if (path == head.end() || !path->is_string()) return Error{"The print page's header names no outputPath."};
  call.output_path = path->get<std::string>();
  auto id = head.find("exportId");
  if (id != head.end() && !id->is_null()) {
    if (!id->is_string()) return Error{"The print page's exportId is not a text."};
    call.export_id = id->get<std::string>();
  }
  call.html = split->rest;
  auto prepared = head.find("prepared");
  if (prepared != head.end() && prepared->is_boolean() && prepared->get<bool>()) {
    call.prepared = true;
    return call;
  }
  if (auto pictures = read_pictures(head, call); !pictures) return pictures.error();
  return call;
}

void emit_failed(platform::Platform& platform, const std::optional<std::string>& export_id,
                 const std::string& error) {
  Json payload = Json::object();
  payload["ok"] = false;
  payload["error"] = error;
  if (export_id) payload["exportId"] = *export_id;
  platform.emit(kDoneEvent, payload);
}

// A worker: the export view's answer, {"html", "pictureMark", "pictures"}, printed as
// the page's own document would be.
void print_built_page(platform::Platform& platform, const std::string& output_path,
                      const std::optional<std::string>& export_id, Result<std::string> built) {
  if (!built) return emit_failed(platform, export_id, built.error().message);
  Json page = Json::parse(*built, nullptr, /*allow_exceptions=*/false);
  auto html = page.is_object() ? page.find("html") : page.end();
  if (!page.is_object() || html == page.end() || !html->is_string()) {
    return emit_failed(platform, export_id, "The export page gave no document.");
  }
  PageCall call;
  call.output_path = output_path;
  call.export_id = export_id;
  const std::string& text = html->get_ref<const std::string&>();
  call.html = text;
  if (auto pictures = read_pictures(page, call); !pictures) {
    return emit_failed(platform, export_id, pictures.error().message);
  }
  auto checked = check_page_pictures(call.html, call.picture_mark, call.pictures.size());
  if (!checked) return emit_failed(platform, export_id, checked.error().message);
  auto write_page = [&call](int fd) {
    return write_page_pictures(fd, call.html, call.picture_mark, call.pictures);
  };
  auto started = start_pdf_export(platform, write_page, call.output_path, call.export_id);
  if (!started) emit_failed(platform, export_id, started.error().message);
}

}  // namespace

Outcome export_pdf_native(const dispatch::Args& a, dispatch::CommandContext& ctx) {
  if (a.has_bytes()) {
    auto call = read_page_call(a.bytes());
    if (!call) return call.error();
    if (call->prepared) {
      platform::Platform& platform = ctx.platform;
      const bool good_path = !call->output_path.empty() && call->output_path[0] == '/';
      auto print = [&platform, good_path, output = call->output_path, id = call->export_id](Result<std::string> built) {
        // A build for a refused path is dropped when it is done.
        if (good_path) print_built_page(platform, output, id, std::move(built));
      };
      if (!call->export_id || !export_build::take_prepared(*call->export_id, print)) {
        return Error{"That export was not prepared."};
      }
      if (!good_path) return Error{"No file was chosen for the PDF."};
      return Outcome::value();
    }
    // Refused before anything is written; then the page is filled as it is written.
    auto checked = check_page_pictures(call->html, call->picture_mark, call->pictures.size());
    if (!checked) return checked.error();
    auto write_page = [&call](int fd) {
      return write_page_pictures(fd, call->html, call->picture_mark, call->pictures);
    };
    auto started = start_pdf_export(ctx.platform, write_page, call->output_path, call->export_id);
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
