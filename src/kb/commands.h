#pragma once
#include "lib/dispatcher.h"

namespace penrik::kb {

// Gives the Knowledge Base commands (list, search, create) their bodies.
void register_commands(Dispatcher& d);

}  // namespace penrik::kb
