#pragma once
#include "lib/dispatcher.h"

namespace penrik::ext_vault {
// External-folder vaults exist only on the phone builds; here every command
// answers that once its arguments are read.
void register_commands(Dispatcher& d);
}  // namespace penrik::ext_vault
