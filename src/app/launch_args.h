#pragma once
// The arguments of a launch, the first one's and a second start's handed over to
// the running program: which are paths, which are capture links, and the capture
// link that a "--capture" list describes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/open_state.h"
#include "platform/platform.h"

namespace penrik::app {

// "msg" or "eml" in any ASCII case.
bool is_email_file(std::string_view ext);

// At least 9 bytes beginning with "penrik://" (exact bytes).
bool is_link_argument(std::string_view arg);

// The capture link that a "--capture ACTION --flag value ..." argument list
// describes, or nothing. Arguments are text, program path first.
std::optional<std::string> capture_url_from_args(const std::vector<std::string>& args);

// `path` joined to the folder `cwd` when it is relative (leading "./" dropped); as
// it is when it is absolute or the folder is unknown.
std::string absolute_from(std::string_view path, std::string_view cwd);

// This process's working folder; empty when unknown.
std::string working_folder();

// Makes the path arguments of a launch absolute against the launching process's
// working folder, so that a running program that started elsewhere finds the same
// files. Capture lists and links are left alone; a relative path is dropped when
// the working folder is unknown (empty or not absolute). Program path first.
std::vector<std::string> resolve_launch_paths(std::vector<std::string> args, std::string_view cwd);

// The first launch: a capture list, every link argument, and the file arguments
// from the third on (the second belongs to open_initial_file). The arguments are
// as the system gave them, program path first; paths that are not UTF-8 are skipped.
void handle_first_launch(platform::Platform& platform, OpenState& state,
                         const std::vector<std::string>& args);

// A second start handed its arguments (program path first, bytes as the system gave
// them) and its working folder to this running program.
void on_second_instance(platform::Platform& platform, OpenState& state,
                        std::vector<std::string> args, std::string_view cwd);

}  // namespace penrik::app
