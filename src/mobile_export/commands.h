#pragma once
#include "lib/dispatcher.h"

namespace penrik::mobile_export {
// The share sheet exists only on the phone builds; here its commands answer that.
void register_commands(Dispatcher& d);
}  // namespace penrik::mobile_export
