#pragma once
#include "lib/dispatcher.h"

namespace penrik::files {
// The file and folder commands: documents, creating and renaming, pictures and
// bytes, hand-offs to the desktop and the folder tree.
void register_commands(Dispatcher& d);
}  // namespace penrik::files
