#pragma once
// Share-sheet export belongs to the phone builds; here its commands read their
// arguments and answer that.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::mobile_export {

// "Share-sheet export is only available on iOS/iPadOS."
Outcome only_on_ios(const dispatch::Args& a, dispatch::CommandContext& ctx);

}  // namespace penrik::mobile_export
