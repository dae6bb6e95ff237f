#pragma once
// The file given as the first launch argument, which the page asks for at start.
#include "dispatch/context.h"
#include "lib/outcome.h"

namespace penrik::app {

// {path, content} of the first launch argument, null when it names no document, or
// "Could not open initial file: {reason}".
Outcome initial_file(const dispatch::AppEnv& env);

}  // namespace penrik::app
