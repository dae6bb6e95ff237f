#pragma once
// The bodies of the export commands built so far, named in the command table.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::pdf_export {

// Printing through the system dialog is the macOS build's; here the page prints
// through its own export. "Native print is only used on macOS."
Outcome print_native(const dispatch::Args& a, dispatch::CommandContext& ctx);

}  // namespace penrik::pdf_export
