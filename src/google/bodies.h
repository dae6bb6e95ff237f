#pragma once
// The bodies of the Google commands, named in the command table: the Drive run, the
// connection's state, sign-out and the account.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::google {

using dispatch::Args;
using dispatch::CommandContext;

Outcome drive_sync(const Args& a, CommandContext& ctx);
Outcome google_configured(const Args& a, CommandContext& ctx);
Outcome google_status(const Args& a, CommandContext& ctx);
Outcome google_disconnect(const Args& a, CommandContext& ctx);
Outcome google_cancel_connect(const Args& a, CommandContext& ctx);
Outcome google_account(const Args& a, CommandContext& ctx);
Outcome google_connect(const Args& a, CommandContext& ctx);
Outcome google_ios_connect(const Args& a, CommandContext& ctx);
Outcome google_ios_complete(const Args& a, CommandContext& ctx);

}  // namespace penrik::google
