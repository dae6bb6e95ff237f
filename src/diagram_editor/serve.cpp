/*
 * Turns a request of the editor's scheme into an answer. An address is first cut down to its still
 * percent-encoded path, which is then decoded once, checked, and made into an archive entry name.
 * That name picks the compiled-in bridge script or an entry of the archive, and a refused name and
 * an unreadable entry get the same empty 404. Nothing is kept between requests but the constant
 * bridge tag.
 */
#include "diagram_editor/serve.h"

#include "lib/text.h"

namespace penrik::diagram_editor {
namespace {

// Gives -1 for a character that is no hex digit; callers must test for it before combining digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The editor's page with the bridge's tag just after its head tag (at the very start
// when it has none), so that the bridge runs before any of the editor's scripts.
std::string with_bridge_tag(const std::string& page) {
  static const std::string tag = "<script src=\"" + std::string(BRIDGE_FILE) + "\"></script>";
  std::size_t at = 0;
  if (page.size() >= 5) {
    for (std::size_t i = 0; i + 5 <= page.size(); ++i) {
      bool head = true;
      for (std::size_t k = 0; k < 5 && head; ++k) {
        char c = page[i + k];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        head = c == "<head"[k];
      }
      if (!head) continue;
      // Skips any attributes of the tag. In "<html><HEAD><script>" the match is at 6 and '>' at
      // 11, so the bridge's tag goes in at 12; with no '>' it goes to the start.
      auto close = page.find('>', i);
      if (close != std::string::npos) at = close + 1;
      break;
    }
  }
  std::string out;
  out.reserve(page.size() + tag.size());
  out.append(page, 0, at).append(tag).append(page, at, std::string::npos);
  return out;
}

DiagramResponse not_found(std::string body = {}) {
  return diagram_response(404, std::move(body), "text/plain", false);
}

}  // namespace

// Decodes before it checks, so "%2e%2e" is refused just like "..", and "%2F" separates segments
// like a plain slash. Decoding runs once: "%2541" becomes "%41" and stays so.
std::optional<std::string> normalize_diagram_path(std::string_view path) {
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      decoded.push_back(path[i]);
      continue;
    }
    // Both digits must be there: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, an 'A'.
    if (i + 2 >= path.size()) return std::nullopt;
    int hi = hex_value(path[i + 1]), lo = hex_value(path[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    decoded.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // The archive takes names as C strings: one cut short by a NUL would name another
  // entry than the one checked here.
  if (!text::is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::size_t lead = decoded.find_first_not_of('/');
  std::string name = lead == std::string::npos ? std::string() : decoded.substr(lead);
  // An empty path or one of slashes only names the editor's page.
  if (name.empty()) return std::string("index.html");
  if (name.find('\\') != std::string::npos) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = name.find('/', start);
    std::string_view seg = std::string_view(name).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty segment also covers a doubled or a trailing slash, so "js//a.js" and "js/" are
    // refused.
    if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return name;
}

DiagramResponse serve_diagram_request(const DrawioArchive* archive, std::string_view path) {
  if (archive == nullptr) return not_found(std::string(kNoEditorText));
  auto name = normalize_diagram_path(path);
  // Tested before the archive is read, so an entry of the same name in the archive is never served
  // in its place.
  if (name && *name == BRIDGE_FILE) {
    return diagram_response(200, std::string(BRIDGE_SCRIPT), "text/javascript; charset=utf-8",
                            false);
  }
  if (!name) return not_found();
  auto entry = archive->read(*name);
  if (!entry) return not_found();
  std::string type = diagram_mime_type(*name);
  // Only the top page gets the bridge; other HTML entries go out unchanged but still carry the
  // policy.
  std::string body = *name == "index.html" ? with_bridge_tag(*entry) : std::move(*entry);
  bool html = type.rfind("text/html", 0) == 0;
  return diagram_response(200, std::move(body), type, html);
}

std::string diagram_request_path(std::string_view uri) {
  std::size_t at = uri.find("://");
  std::string_view rest;
  if (at != std::string_view::npos) {
    rest = uri.substr(at + 3);
    std::size_t slash = rest.find_first_of("/?#");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The authority ran straight into a query or fragment, so there is no path; the empty result
    // later reads as the editor's page.
    if (!rest.empty() && rest[0] != '/') rest = {};
  } else {
    std::size_t colon = uri.find(':');
    rest = colon == std::string_view::npos ? uri : uri.substr(colon + 1);
  }
  std::size_t end = rest.find_first_of("?#");
  return std::string(rest.substr(0, end));
}

}  // namespace penrik::diagram_editor
