#pragma once
// The bodies of the file and folder commands, named in the command table.
#include "dispatch/command.h"
#include "dispatch/context.h"
#include "files/mounts.h"

namespace penrik::files {

using dispatch::Args;
using dispatch::CommandContext;

// Reading and saving documents
Outcome read_text_file(const Args& a, CommandContext& ctx);
Outcome write_text_file(const Args& a, CommandContext& ctx);
Outcome file_stat(const Args& a, CommandContext& ctx);

// Creating, renaming and deleting
Outcome file_create(const Args& a, CommandContext& ctx);
Outcome folder_create(const Args& a, CommandContext& ctx);
Outcome file_rename(const Args& a, CommandContext& ctx);
Outcome file_delete(const Args& a, CommandContext& ctx);
Outcome path_is_dir(const Args& a, CommandContext& ctx);

// Saving pictures and bytes
Outcome copy_file_into(const Args& a, CommandContext& ctx);
Outcome save_image_bytes(const Args& a, CommandContext& ctx);
Outcome write_binary_file(const Args& a, CommandContext& ctx);
Outcome save_downloaded_file(const Args& a, CommandContext& ctx);

// Hand-offs to the system
Outcome open_external(const Args& a, CommandContext& ctx);
Outcome open_html_in_browser(const Args& a, CommandContext& ctx);
Outcome reveal_in_explorer(const Args& a, CommandContext& ctx);

// Folder tree
Outcome vault_list_files(const Args& a, CommandContext& ctx);
// One folder of the tree: its own entries in the tree's order, sub-folders without children.
Outcome vault_list_folder(const Args& a, CommandContext& ctx);

// The answer of file_stat for a failed query with this errno; `tables` tell an
// unmounted share.
Outcome stat_failure(const std::string& path, int err, const MountTables& tables = {});

}  // namespace penrik::files
