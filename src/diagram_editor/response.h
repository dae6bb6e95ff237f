#pragma once
// The answers of the diagram editor's scheme: fixed headers in a fixed order, and on
// HTML a policy that keeps the editor's page off the network.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penrik::diagram_editor {

// The editor's page may load and fetch from its own scheme and from inline data only;
// it frames nothing, embeds no plug-ins and posts no forms.
inline constexpr std::string_view EDITOR_CSP =
    "default-src 'self' penrik-diagram:; "
    "script-src 'self' penrik-diagram: 'unsafe-inline' 'unsafe-eval'; "
    "style-src 'self' penrik-diagram: 'unsafe-inline'; "
    "img-src 'self' penrik-diagram: data: blob:; "
    "font-src 'self' penrik-diagram: data:; "
    "connect-src 'self' penrik-diagram: data: blob:; "
    "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";

struct DiagramResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
};

// The content type of an entry, by the text after its name's last dot.
std::string diagram_mime_type(std::string_view name);

DiagramResponse diagram_response(int status, std::string body, std::string_view content_type,
                                 bool with_policy);

}  // namespace penrik::diagram_editor
