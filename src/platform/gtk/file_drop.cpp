// Files dropped on the main window reach the page with their real paths, which the
// web engine keeps from pages. A drag from outside that carries file addresses is
// taken before the web view sees it and reported as the event "drag-drop"
// {type: "enter" | "over" | "leave" | "drop", paths, position: {x, y}}. Every other
// drag (text, links, drags inside the page) is left to the web view.
#include <string>
#include <vector>

#include "platform/gio/uri_list.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

inline constexpr const char* kDropEvent = "drag-drop";

struct DropState {
  Shell* shell = nullptr;
  // The drag being looked at, compared and never used. A weak pointer: it turns
  // null when that drag's context goes, so a later drag whose context reuses the
  // address is never taken for the old one.
  GdkDragContext* context = nullptr;
  enum class Kind { not_files, waiting, files } kind = Kind::not_files;
  std::vector<std::string> paths;
  int x = 0, y = 0;
  bool drop_waiting = false;  // dropped before the addresses arrived
  guint drop_time = 0;
  guint leave_source = 0;
};

GdkAtom uri_list_atom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

void send(DropState& s, const char* type) {
  s.shell->emit(kDropEvent,
                {{"type", type}, {"paths", s.paths}, {"position", {{"x", s.x}, {"y", s.y}}}});
}

bool offers_uri_list(GdkDragContext* context) {
  for (GList* l = gdk_drag_context_list_targets(context); l != nullptr; l = l->next) {
    if (GDK_POINTER_TO_ATOM(l->data) == uri_list_atom()) return true;
  }
  return false;
}

void cancel_leave(DropState& s) {
  if (s.leave_source != 0) g_source_remove(s.leave_source);
  s.leave_source = 0;
}

void watch(DropState& s, GdkDragContext* context) {
  if (s.context != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(s.context), reinterpret_cast<gpointer*>(&s.context));
  s.context = context;
  if (context != nullptr)
    g_object_add_weak_pointer(G_OBJECT(context), reinterpret_cast<gpointer*>(&s.context));
}

void forget(DropState& s) {
  cancel_leave(s);
  watch(s, nullptr);
  s.kind = DropState::Kind::not_files;
  s.paths.clear();
  s.drop_waiting = false;
}

void drop(DropState& s, GdkDragContext* context, guint time) {
  send(s, "drop");
  gtk_drag_finish(context, TRUE, FALSE, time);
  forget(s);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (gtk_drag_get_source_widget(context) != nullptr) return FALSE;  // a drag inside the page
  if (context != s.context) {
    forget(s);
    watch(s, context);
    if (offers_uri_list(context)) {
      s.kind = DropState::Kind::waiting;
      gtk_drag_get_data(widget, context, uri_list_atom(), time);
    }
  }
  if (s.kind == DropState::Kind::not_files) return FALSE;
  cancel_leave(s);
  s.x = x;
  s.y = y;
  if (s.kind == DropState::Kind::files) {
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    send(s, "over");
  } else {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  }
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (context != s.context || s.kind != DropState::Kind::waiting) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");  // asked for by us, not the view
  gint length = 0;
  const guchar* raw = gtk_selection_data_get_data_with_length(selection, &length);
  if (raw != nullptr && length > 0) {
    s.paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), length));
  }
  if (s.paths.empty()) {
    // Web addresses and the like: from the next move on, the web view handles it.
    s.kind = DropState::Kind::not_files;
    if (s.drop_waiting) {
      gtk_drag_finish(context, FALSE, FALSE, s.drop_time);
      forget(s);
    }
    return;
  }
  s.kind = DropState::Kind::files;
  send(s, "enter");
  if (s.drop_waiting) drop(s, context, s.drop_time);
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (context != s.context || s.kind == DropState::Kind::not_files) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // A drop is announced by a leave just before it; report the leave only when no
  // drop follows in the same turn of the loop.
  cancel_leave(s);
  s.leave_source = g_idle_add(
      [](gpointer p) -> gboolean {
        auto& st = *static_cast<DropState*>(p);
        st.leave_source = 0;
        if (st.kind == DropState::Kind::files) send(st, "leave");
        if (!st.drop_waiting) forget(st);
        return G_SOURCE_REMOVE;
      },
      &s);
}

gboolean on_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (context != s.context || s.kind == DropState::Kind::not_files) return FALSE;
  cancel_leave(s);
  s.x = x;
  s.y = y;
  if (s.kind == DropState::Kind::files) {
    drop(s, context, time);
  } else {
    s.drop_waiting = true;
    s.drop_time = time;
  }
  return TRUE;
}

}  // namespace

void install_file_drop(Shell& shell) {
  WebKitWebView* view = shell.main_view();
  if (view == nullptr || !shell.app().config.windows.front().drag_drop_enabled) return;
  static DropState state;  // one main view for the life of the process
  state.shell = &shell;
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &state);
}

}  // namespace penrik::platform
