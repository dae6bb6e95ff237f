#pragma once
// Files and capture links that reach the program from outside: the first launch's
// arguments, a second launch handed over by the running program, and links of the
// "penrik" scheme. Each becomes an open request (a path) or a capture request (a
// link); until the page is ready they wait in OpenState, afterwards they go to the
// page at once as "open-file-request" and "capture-url".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context.h"
#include "lib/open_state.h"
#include "lib/outcome.h"
#include "platform/platform.h"

namespace penrik {

inline constexpr const char* kOpenFileRequestEvent = "open-file-request";
inline constexpr const char* kCaptureUrlEvent = "capture-url";

void handle_open_path(platform::Platform& platform, OpenState& state, const std::string& path);
void handle_capture_url(platform::Platform& platform, OpenState& state, const std::string& url);

// Marks the page ready and moves the queue out, under one lock, so that each request
// is either in the answer or emitted later, never both and never neither.
std::vector<std::string> take_pending_open(OpenState& state);
std::vector<std::string> take_pending_capture(OpenState& state);

void focus_main_if_ready(platform::Platform& platform, OpenState& state);

// "msg" or "eml" in any ASCII case.
bool is_email_file(std::string_view ext);

// At least 9 bytes beginning with "penrik://" (exact bytes).
bool is_link_argument(std::string_view arg);

// The capture link that a "--capture ACTION --flag value ..." argument list
// describes, or nothing. Arguments are text, program path first.
std::optional<std::string> capture_url_from_args(const std::vector<std::string>& args);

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

// The shell's link event: a JSON array of URLs. Each becomes a capture request in its
// normalised form; a payload that is not such an array, or holds one URL that does not
// parse, is ignored as a whole.
void on_deep_link_urls(platform::Platform& platform, OpenState& state, std::string_view payload);

// The normalised text of a URL, or nothing when it does not parse.
std::optional<std::string> normalize_url(std::string_view input);

// The "open_initial_file" command: the file given as the first launch argument, as
// {path, content}, or null.
Outcome open_initial_file(const AppEnv& env);

}  // namespace penrik
