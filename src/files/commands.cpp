/*
 * Connects command names to the functions that carry them out, handing each pair to the
 * dispatcher. Nothing runs here beyond the registration itself.
 */
#include "files/commands.h"

#include "files/bodies.h"

namespace penrik::files {

// The string is what a command is registered under, so renaming a C++ function is harmless while
// changing a string changes the command.
void register_commands(Dispatcher& d) {
  d.set_body("read_text_file", read_text_file);
  d.set_body("write_text_file", write_text_file);
  d.set_body("file_stat", file_stat);
  d.set_body("file_create", file_create);
  d.set_body("folder_create", folder_create);
  d.set_body("file_rename", file_rename);
  d.set_body("file_delete", file_delete);
  d.set_body("path_is_dir", path_is_dir);
  d.set_body("copy_file_into", copy_file_into);
  d.set_body("save_image_bytes", save_image_bytes);
  d.set_body("write_binary_file", write_binary_file);
  d.set_body("save_downloaded_file", save_downloaded_file);
  d.set_body("open_external", open_external);
  d.set_body("open_html_in_browser", open_html_in_browser);
  d.set_body("reveal_in_explorer", reveal_in_explorer);
  d.set_body("vault_list_files", vault_list_files);
}

}  // namespace penrik::files
