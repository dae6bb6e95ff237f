#pragma once
// The table of every command, assembled here at the top, where every owner of a
// command body is known.
#include <vector>

#include "dispatch/command.h"

namespace penrik::app {

// The 84 commands, in the order the page's documentation lists them.
const std::vector<dispatch::CommandSpec>& command_table();

}  // namespace penrik::app
