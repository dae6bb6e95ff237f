#pragma once
#include "lib/dispatcher.h"

namespace penrik::sync {
// The sync commands: folder runs, holds, the pending-changes query and the log.
void register_commands(Dispatcher& d);
}  // namespace penrik::sync
