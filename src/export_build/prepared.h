#pragma once
// Exports built in an export view (a hidden web view of their own, see
// Platform::build_in_export_view) while the page's save dialog is open: the page asks
// for the build with prepare_export and an id of its own choosing, then hands the
// chosen file to the export's own command, which takes the build by that id.
#include <functional>
#include <string>

#include "dispatch/command.h"
#include "dispatch/context.h"
#include "lib/outcome.h"

namespace penrik::export_build {

using Built = std::function<void(Result<std::string>)>;

// Takes the build of `id` out of the list: `use` gets it once it is done, never on
// the main thread: at once on the calling thread when it is done already, else on a
// worker of the background pool. False when no build of that id is waiting.
bool take_prepared(const std::string& id, Built use);

// The bytes form: one line of JSON with "exportId", then the request's JSON text,
// passed on to the export view as it is. Answers at once.
Outcome prepare_export(const dispatch::Args& a, dispatch::CommandContext& ctx);

// The bytes form: one line of JSON with "outputPath" and "exportId" (a prepared Word
// build), nothing after it. Answers null once the file is written, or, for a note
// whose web pictures the build needs from the page, {"webPictures": [addresses]}
// and writes nothing. An empty or relative
// path is refused and drops the build (the dialog was cancelled).
void export_docx_native(const dispatch::Args& a, dispatch::CommandContext& ctx,
                        dispatch::Responder respond);

}  // namespace penrik::export_build
