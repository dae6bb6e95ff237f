#pragma once
// The bodies of the mobile workspace, listing and trash commands, named in the
// command table.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::mobile {

using dispatch::Args;
using dispatch::CommandContext;

Outcome mobile_roots(const Args& a, CommandContext& ctx);
Outcome mobile_list_dir(const Args& a, CommandContext& ctx);
Outcome mobile_trash(const Args& a, CommandContext& ctx);
Outcome mobile_list_trash(const Args& a, CommandContext& ctx);
Outcome mobile_restore_trash(const Args& a, CommandContext& ctx);
Outcome mobile_delete_trash(const Args& a, CommandContext& ctx);
Outcome mobile_empty_trash(const Args& a, CommandContext& ctx);

}  // namespace penrik::mobile
