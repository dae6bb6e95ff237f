#pragma once
// The diagram editor's archive beside the program: whether it is there (the command),
// and the one archive every request of the editor's scheme reads.
#include <filesystem>
#include <optional>

#include "diagram_editor/archive.h"
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::diagram_editor {

inline constexpr const char* kArchiveFile = "drawio-editor.zip";

// "drawio-editor.zip" in the resource folder when it is a regular file (a link counts
// when its target is one).
std::optional<std::filesystem::path> drawio_editor_zip_path(const std::filesystem::path& folder);

// The process's archive: opened by the first call, and that outcome (opened, or null
// when it could not be) kept for the rest of the process.
const DrawioArchive* drawio_archive(const std::filesystem::path& folder);

// Looks at the disk afresh at every call; never opens the archive.
Outcome diagram_editor_available(const dispatch::Args& a, dispatch::CommandContext& ctx);

}  // namespace penrik::diagram_editor
