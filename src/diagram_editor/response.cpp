/*
 * Builds the scheme's answers: a content type is looked up from an entry's name, and status, body
 * and headers are gathered into one value.
 */
#include "diagram_editor/response.h"

#include <array>

namespace penrik::diagram_editor {

std::string diagram_mime_type(std::string_view name) {
  // A name without a dot is looked up whole, so "html" alone counts as HTML; "js/App.JS" gives
  // "JS", lowered to "js" below.
  auto dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"json", "application/json"},
      {"xml", "application/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"ttf", "font/ttf"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"wasm", "application/wasm"},
  }};
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  // Compared exactly after lowering, so an empty extension (a name ending in a dot) also lands
  // here.
  return "application/octet-stream";
}

DiagramResponse diagram_response(int status, std::string body, std::string_view content_type,
                                 bool with_policy) {
  DiagramResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::string(content_type));
  r.headers.emplace_back("Access-Control-Allow-Origin", "*");
  // Keeps the browser from guessing another type than the one sent, so a new kind of script or
  // style entry needs its row in kTypes.
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (with_policy) {
    r.headers.emplace_back("Content-Security-Policy", std::string(EDITOR_CSP));
  }
  return r;
}

}  // namespace penrik::diagram_editor
