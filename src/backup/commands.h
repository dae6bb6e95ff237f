#pragma once
#include "lib/dispatcher.h"

namespace penrik::backup {
// The backup and encryption commands: whole-application backups, the configuration
// envelope and random passwords, listings and the older per-folder backups.
void register_commands(Dispatcher& d);
}  // namespace penrik::backup
