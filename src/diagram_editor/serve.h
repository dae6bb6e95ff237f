#pragma once
// What the editor's scheme answers for a request path: the bridge script, an entry of
// the archive (the editor's page with the bridge's tag put in), or a 404.
#include <optional>
#include <string>
#include <string_view>

#include "diagram_editor/archive.h"
#include "diagram_editor/response.h"

namespace penrik::diagram_editor {

inline constexpr std::string_view BRIDGE_FILE = "penrik-bridge.js";
// The bridge script, compiled in from penrik-bridge.js.
extern const std::string_view BRIDGE_SCRIPT;

inline constexpr std::string_view kNoEditorText = "The diagram editor is not part of this build.";

// The archive entry a request path names, or nothing when the path is refused.
std::optional<std::string> normalize_diagram_path(std::string_view path);

// `archive` is null when the archive could not be opened.
DiagramResponse serve_diagram_request(const DrawioArchive* archive, std::string_view path);

// The request path of a scheme address: between the authority and the query.
std::string diagram_request_path(std::string_view uri);

}  // namespace penrik::diagram_editor
