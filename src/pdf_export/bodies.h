#pragma once
// The bodies of the export commands, named in the command table.
#include "dispatch/command.h"
#include "dispatch/context.h"

namespace penrik::pdf_export {

// Prints a print document to a PDF file in an off-screen window of its own and
// answers null at once; the outcome arrives as "pdf-export-done" (see pdf_job.h).
Outcome export_pdf_native(const dispatch::Args& a, dispatch::CommandContext& ctx);

// Printing through the system dialog is the macOS build's; here the page prints
// through its own export. "Native print is only used on macOS."
Outcome print_native(const dispatch::Args& a, dispatch::CommandContext& ctx);

}  // namespace penrik::pdf_export
