/*
 * Copies a GLib error's message and frees the error; null gives a fixed text.
 */
#include "platform/gio/glib_error.h"

namespace penrik::platform {

std::string take_error_text(GError* error) {
  if (error == nullptr) return "unknown error";
  std::string text = error->message != nullptr ? error->message : "unknown error";
  g_error_free(error);
  return text;
}

}  // namespace penrik::platform
