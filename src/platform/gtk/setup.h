#pragma once
#include "dispatch/context.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {

// Runs once the main window exists: icons, web-view settings, the "penrik" link
// scheme registered for the user, the link listener and the first launch's requests.
void setup_app(Shell& shell, dispatch::CommandContext& ctx);

void set_window_icons(Shell& shell);
void configure_main_webview(WebKitWebView* view);

// Registers this executable as the handler of "penrik:" links for the current user.
// Failures are ignored: links then simply do not reach the program.
void register_url_scheme();

}  // namespace penrik::platform
