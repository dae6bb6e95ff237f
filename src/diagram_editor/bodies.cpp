/*
 * Finds the editor's archive in the resource folder and shares one reader of it through
 * function-local statics.
 */
#include "diagram_editor/bodies.h"

#include <memory>
#include <mutex>

namespace penrik::diagram_editor {

std::optional<std::filesystem::path> drawio_editor_zip_path(const std::filesystem::path& folder) {
  if (folder.empty()) return std::nullopt;
  std::filesystem::path file = folder / kArchiveFile;
  // With the error_code overload a failed lookup counts as no file instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;  // follows links
  return file;
}

const DrawioArchive* drawio_archive(const std::filesystem::path& folder) {
  static std::once_flag once;
  static std::unique_ptr<DrawioArchive> archive;  // never released while the process runs
  // Callers arriving during the first opening wait for it; the folder given by later calls is not
  // looked at.
  std::call_once(once, [&] {
    if (auto file = drawio_editor_zip_path(folder)) archive = DrawioArchive::open(*file);
  });
  return archive.get();
}

Outcome diagram_editor_available(const dispatch::Args&, dispatch::CommandContext& ctx) {
  return Outcome::value(Json(drawio_editor_zip_path(ctx.env.exe_dir).has_value()));
}

}  // namespace penrik::diagram_editor
