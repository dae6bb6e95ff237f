#pragma once
// What the native core asks of the desktop it runs on. The shell implements it over
// GTK, WebKitGTK and GIO; tests use a fake. Every method may be called from any
// thread unless it says otherwise.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/error.h"
#include "lib/json.h"

namespace penrik::platform {

class Platform {
 public:
  virtual ~Platform() = default;

  // Sends a native event with its payload to every listener in the page.
  virtual void emit(const std::string& event, const Json& payload) = 0;

  // Restores, shows and focuses the main window, when it exists.
  virtual void bring_main_to_front() = 0;

  // Reads the clipboard's "text/html" content without blocking the main thread;
  // `done` gets it, or nothing, exactly once and within a bounded time (a clipboard
  // owner that does not answer counts as no content). `done` may run on any thread.
  virtual void clipboard_html(std::function<void(std::optional<std::string>)> done) = 0;

  // Hand-offs to the desktop. Each answers success, else an error with the one-line
  // text of the service that refused.
  // Moves a file or folder, with everything inside it, to the user's trash.
  virtual Result<void> move_to_trash(const std::string& path) = 0;
  // Hands an address (any URI) unchanged to the default handler of its scheme.
  virtual Result<void> open_default_uri(const std::string& uri) = 0;
  // Opens a local file or folder with the program the system associates with it.
  virtual Result<void> open_default_path(const std::string& path) = 0;
  // Shows the file or folder selected in the file manager, or else opens its folder.
  virtual Result<void> reveal_in_file_manager(const std::string& path) = 0;

  // Off-screen print windows for PDF exports: a web view that is never mapped, runs
  // no script, has no message handler and loads nothing but its own page. Builds
  // without such windows answer the error texts below.
  enum class PageLoad { Started, Finished };
  // Builds the window `label` loading `uri`; `on_load` gets each page-load event on
  // the main thread. Answers the error text when the window cannot be built. May be
  // called from any thread; it returns once the window exists.
  virtual std::optional<std::string> open_print_window(const std::string& label,
                                                       const std::string& uri,
                                                       const std::string& title,
                                                       std::function<void(PageLoad)> on_load) {
    return "Print windows are not available here.";
  }
  // Main thread. Prints the window's page to the PDF file `pdf_path` (A4, 18 mm
  // margins, no dialog); `done` runs once on the main thread with the error text or
  // nothing. Answers an error text, and never calls `done`, when printing cannot start.
  virtual std::optional<std::string> print_window_to_pdf(
      const std::string& label, const std::string& pdf_path,
      std::function<void(std::optional<std::string>)> done) {
    return "Print windows are not available here.";
  }
  // Main thread. Closes and forgets the window; nothing when it is gone.
  virtual void close_print_window(const std::string& label) {}
  // Builds an export in a web view of its own, whose web process ends with it: the
  // export page's builder is called with `request` (JSON text) and answers a text (a
  // print document's JSON, or a Word file as base64). `done` runs once on the main
  // thread. May be called from any thread.
  virtual void build_in_export_view(const std::string& request,
                                    std::function<void(Result<std::string>)> done) {
    done(Error{"Export views are not available here."});
  }
  // The user's keyring. Blocking (a locked keyring may ask to be unlocked): never on
  // the main thread. Reading answers an empty text when nothing is stored under the
  // name; storing an empty value deletes it. Errors carry the keyring's own text.
  virtual Result<std::string> read_secret(const std::string& name) = 0;
  virtual Result<void> store_secret(const std::string& name, const std::string& label,
                                    const std::string& value) = 0;
};

}  // namespace penrik::platform
