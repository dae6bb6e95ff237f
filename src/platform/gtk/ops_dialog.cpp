// The open and save pickers: the system's native file choosers, modal to the main
// window. One picker is up at a time; a newer request answers the older one as
// cancelled. What the user picks is remembered for the file area.
#include <memory>
#include <string>
#include <vector>

#include "lib/text.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

enum class Kind { open, save };

// One picker from show_picker to finish. It owns a reference to the chooser, which finish
// releases. Its address is the signal's user data, so it lives on the heap and only the pointer to
// it is moved.
struct Pending {
  GtkFileChooserNative* chooser = nullptr;
  Reply reply;
  Kind kind = Kind::open;
  bool multiple = false;
  bool directory = false;
};

// The picker on screen, if any. Main thread only.
std::unique_ptr<Pending>& current() {
  static std::unique_ptr<Pending> pending;
  return pending;
}

// Borrowed from the caller of register_dialog_ops; it must outlive every picker.
PickedPaths* g_picked = nullptr;

// A missing key and a value of another type both read as empty, so a malformed choice falls back
// to the default.
std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// "md" becomes "*.[mM][dD]": the filters match whatever the letter case on disk.
std::string pattern_for(const std::string& extension) {
  if (extension == "*" || extension.empty()) return "*";
  std::string out = "*.";
  for (unsigned char ch : extension) {
    // The ASCII test ignores the locale, so the bytes of a multi-byte UTF-8 character reach the
    // last branch and are copied unchanged.
    if (g_ascii_isalpha(ch)) {
      out += '[';
      out += static_cast<char>(g_ascii_tolower(ch));
      out += static_cast<char>(g_ascii_toupper(ch));
      out += ']';
    } else if (ch == '*' || ch == '?' || ch == '[' || ch == ']' || ch == '\\') {
      // Escaped so that the character stands for itself in the glob: "a?b" becomes "*.[aA]\?[bB]".
      out += '\\';
      out += static_cast<char>(ch);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// Entries that are not objects and extensions that are not strings are skipped; the rest of the
// list still counts.
void add_filters(GtkFileChooser* chooser, const Json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  bool first = true;
  for (const Json& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string name = text_arg(f, "name");
    gtk_file_filter_set_name(filter, name.c_str());
    if (auto ext = f.find("extensions"); ext != f.end() && ext->is_array()) {
      for (const Json& e : *ext) {
        if (e.is_string())
          gtk_file_filter_add_pattern(filter, pattern_for(e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);             // takes the floating reference
    if (first) gtk_file_chooser_set_filter(chooser, filter);  // the first is the initial choice
    first = false;
  }
}

// Saving splits the path: "/docs/note.md" opens "/docs" and proposes "note.md"; if the folder does
// not exist, the name is still proposed. Opening shows an existing folder, selects an existing
// file, or else falls back to the direct parent if that is a folder.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, Kind kind) {
  if (path.empty()) return;
  if (kind == Kind::save) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
      gtk_file_chooser_set_current_name(chooser, path.c_str());
      return;
    }
    // For "/note.md" the slash is at 0 and substr would give an empty folder, so the root is named
    // outright.
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    }
    gtk_file_chooser_set_current_name(chooser, path.substr(slash + 1).c_str());
    return;
  }
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  } else {
    gchar* parent = g_path_get_dirname(path.c_str());
    if (g_file_test(parent, G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, parent);
    g_free(parent);
  }
}

// Ends the picker on screen, answering `answer`.
void finish(Json answer) {
  // Emptying the slot first makes a call without a picker do nothing, and lets the reply, which
  // runs last, find the slot free for a new picker.
  std::unique_ptr<Pending> done = std::move(current());
  if (!done) return;
  Reply reply = std::move(done->reply);
  GtkFileChooserNative* chooser = done->chooser;
  // Disconnected before the dialog is destroyed, so no late response can reach on_response with a
  // pointer to a freed Pending.
  g_signal_handlers_disconnect_by_data(chooser, done.get());
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
  g_object_unref(chooser);
  reply(Outcome::value(std::move(answer)));
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Compares the pointer before using it: a response for a picker that is no longer current is
  // dropped.
  if (current().get() != pending) return;
  // Closing the window counts like Cancel: anything but acceptance answers null.
  if (response != GTK_RESPONSE_ACCEPT) {
    finish(nullptr);
    return;
  }
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
  for (GSList* l = names; l != nullptr; l = l->next) {
    // The same converted text is remembered and returned, so a path the page sends back later
    // equals the entry in PickedPaths, which compares whole strings.
    paths.push_back(text::to_valid_utf8(static_cast<const char*>(l->data)));
  }
  g_slist_free_full(names, g_free);
  if (paths.empty()) {
    finish(nullptr);
    return;
  }
  // A picked folder is returned to the page but not remembered, so picking it opens nothing to the
  // file area.
  if (!pending->directory) {
    for (const auto& p : paths) {
      if (pending->kind == Kind::save) {
        g_picked->picked_to_save(p);
      } else {
        g_picked->picked_to_open(p);
      }
    }
  }
  // With multiple set the answer is an array even for one path, otherwise a plain string. finish
  // frees pending, so nothing may read it afterwards.
  if (pending->multiple) {
    finish(Json(paths));
  } else {
    finish(Json(paths.front()));
  }
}

void show_picker(Shell& shell, const Json& call, Reply reply, Kind kind) {
  // The choices come as {options: {...}}; a flat object is read the same way.
  auto nested = call.find("options");
  const Json& args = nested != call.end() && nested->is_object() ? *nested : call;
  // A newer request replaces the picker on screen; the older one counts as cancelled.
  finish(nullptr);

  auto pending = std::make_unique<Pending>();
  pending->kind = kind;
  // Both flags count for opening only; saving picks a single file.
  pending->directory = kind == Kind::open && flag_arg(args, "directory");
  pending->multiple = kind == Kind::open && flag_arg(args, "multiple");
  pending->reply = std::move(reply);

  GtkFileChooserAction action = kind == Kind::save   ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : pending->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_arg(args, "title");
  if (title.empty()) {
    title = kind == Kind::save ? "Save File" : pending->directory ? "Select Folder" : "Open File";
  }
  const char* accept = kind == Kind::save ? "_Save" : pending->directory ? "_Select" : "_Open";
  pending->chooser =
      gtk_file_chooser_native_new(title.c_str(), shell.main_window(), action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(pending->chooser), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, pending->multiple);
  // GTK itself asks before an existing file is accepted, so the page gets the path only after the
  // user has agreed to replace it.
  if (kind == Kind::save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!pending->directory) add_filters(chooser, args);
  apply_default_path(chooser, text_arg(args, "defaultPath"), kind);

  g_signal_connect(pending->chooser, "response", G_CALLBACK(on_response), pending.get());
  // Taken before the move below, which leaves pending null.
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(pending->chooser);
  // Stored before the dialog is shown, because on_response ignores a picker that is not the
  // current one.
  current() = std::move(pending);
  gtk_native_dialog_show(dialog);
}

}  // namespace

void register_dialog_ops(Shell& shell, PickedPaths& picked) {
  // Set before the operations exist, since on_response uses the pointer without testing it.
  g_picked = &picked;
  shell.add_op("plugin:dialog|open", [&shell](const Json& args, Reply reply) {
    show_picker(shell, args, std::move(reply), Kind::open);
  });
  shell.add_op("plugin:dialog|save", [&shell](const Json& args, Reply reply) {
    show_picker(shell, args, std::move(reply), Kind::save);
  });
}

}  // namespace penrik::platform
