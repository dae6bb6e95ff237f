#pragma once
// The bodies of the application's own commands (the small shell commands, the
// launch requests and the session), named in the command table.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::app {

using dispatch::Args;
using dispatch::CommandContext;

// Small shell commands (shell_commands.cpp)
Outcome app_platform(const Args& a, CommandContext& ctx);
Outcome device_default_name(const Args& a, CommandContext& ctx);
Outcome read_clipboard_html(const Args& a, CommandContext& ctx);
Outcome list_system_fonts(const Args& a, CommandContext& ctx);
Outcome filter_supported_paths(const Args& a, CommandContext& ctx);

// Launch requests (initial_file.cpp, open_requests.cpp)
Outcome open_initial_file(const Args& a, CommandContext& ctx);
Outcome take_pending_open(const Args& a, CommandContext& ctx);
Outcome take_pending_capture(const Args& a, CommandContext& ctx);

// The session file (session.cpp)
Outcome load_session(const Args& a, CommandContext& ctx);
Outcome save_session(const Args& a, CommandContext& ctx);

}  // namespace penrik::app
