#pragma once
// Desktop services over GLib/GIO that need no window: the freedesktop trash, the
// default application of a file or URI scheme, and the file manager over D-Bus.
// Each answers success, else an error with the service's one-line text. Safe to call
// from any thread.
#include <string>

#include "lib/error.h"

namespace penrik::platform::gio {

// Moves the file or folder (with everything inside) to the user's trash; a refusal
// is answered as it is, and nothing is deleted in its place.
Result<void> move_to_trash(const std::string& path);

// Launches the default handler of the URI's scheme (browser, mail program, ...).
Result<void> open_default_uri(const std::string& uri);

// Launches the program associated with a local file or folder.
Result<void> open_default_path(const std::string& path);

// Asks the file manager (org.freedesktop.FileManager1.ShowItems on the session bus)
// to show the item selected; when that fails, opens the item's parent folder.
Result<void> reveal_in_file_manager(const std::string& path);

// The file:// URI of a path (a relative one is taken from the working folder).
std::string file_uri(const std::string& path);

}  // namespace penrik::platform::gio
