#pragma once
// What the native core asks of the desktop it runs on. The shell implements it over
// GTK, WebKitGTK and GIO; tests use a fake. Every method may be called from any
// thread unless it says otherwise.
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

namespace penrik::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // Sends a native event with its payload to every listener in the page.
  virtual void emit(const std::string& event, const Json& payload) = 0;

  // Restores, shows and focuses the main window, when it exists.
  virtual void bring_main_to_front() = 0;

  // The clipboard's "text/html" content, or nothing. Main thread only.
  virtual std::optional<std::string> clipboard_html() = 0;
};

}  // namespace penrik::platform
