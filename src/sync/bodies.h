#pragma once
// The bodies of the sync commands, named in the command table: folder runs, holds,
// the pending-changes query and the diagnostic log.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::sync {

using dispatch::Args;
using dispatch::CommandContext;

Outcome sync_folders(const Args& a, CommandContext& ctx);
Outcome sync_set_hold(const Args& a, CommandContext& ctx);
Outcome sync_pending(const Args& a, CommandContext& ctx);
Outcome read_sync_diag(const Args& a, CommandContext& ctx);
Outcome clear_sync_diag(const Args& a, CommandContext& ctx);

}  // namespace penrik::sync
