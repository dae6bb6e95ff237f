#pragma once
// The bodies of the Knowledge Base commands, named in the command table.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::kb {

using dispatch::Args;
using dispatch::CommandContext;

Outcome kb_list(const Args& a, CommandContext& ctx);
Outcome kb_search(const Args& a, CommandContext& ctx);
Outcome kb_create(const Args& a, CommandContext& ctx);

}  // namespace penrik::kb
