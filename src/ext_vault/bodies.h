#pragma once
// External-folder vaults belong to the phone builds; here every one of their
// commands reads its arguments and answers that.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::ext_vault {

// "External-folder vaults are only available on iOS/iPadOS."
Outcome only_on_ios(const dispatch::Args& a, dispatch::CommandContext& ctx);

}  // namespace penrik::ext_vault
