#pragma once
#include <glib.h>

#include <string>

namespace penrik::platform {
// The message of a GLib error, freeing the error.
std::string take_error_text(GError* error);
}  // namespace penrik::platform
