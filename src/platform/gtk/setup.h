#pragma once
#include <future>
#include <vector>

#include "dispatch/context.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {

// The main window's icons, decoded from the page files on a thread of their own while
// the display and the web view start (the main thread is then busy with the page's
// process), so that the main thread only hands them to the window.
class WindowIcons {
 public:
  // Starts decoding; `app` must outlive this.
  static WindowIcons start(const config::AppContext& app);
  WindowIcons() = default;
  WindowIcons(WindowIcons&&) = default;
  WindowIcons& operator=(WindowIcons&&) = delete;
  ~WindowIcons();
  // The decoded icons, smallest first, each with a reference the caller owns (waiting
  // for the decoding if it is still running); empty once taken.
  std::vector<GdkPixbuf*> take();

 private:
  std::future<std::vector<GdkPixbuf*>> decoded_;
};

// Runs once the main window exists: icons, web-view settings, the "penrik" link
// scheme registered for the user, the link listener and the first launch's requests.
void setup_app(Shell& shell, dispatch::CommandContext& ctx, WindowIcons& icons);

void set_window_icons(Shell& shell, WindowIcons& icons);
void configure_main_webview(WebKitWebView* view);

// Registers this executable as the handler of "penrik:" links for the current user.
// Failures are ignored: links then simply do not reach the program.
void register_url_scheme();

}  // namespace penrik::platform
