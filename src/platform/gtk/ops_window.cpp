// The main window's own operations that the page calls beyond the core ones:
// bringing it forward for a capture, and full screen (F11).
#include <gdk/gdkx.h>

#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

// Full screen as last asked for or reported by the window manager. Asking the window
// manager is asynchronous, so answering from here lets F11 pressed twice in a row
// toggle twice. Main thread only.
bool g_fullscreen = false;

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer) {
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
    g_fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  }
  return FALSE;
}

guint32 focus_time(GtkWindow* w) {
  // A fresh server time lets the window manager give the focus to a window that
  // asks for it from the background (a capture shortcut).
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  if (gw != nullptr && GDK_IS_X11_WINDOW(gw)) return gdk_x11_get_server_time(gw);
  return GDK_CURRENT_TIME;
}

}  // namespace

void register_window_ops(Shell& shell) {
  if (GtkWindow* w = shell.main_window()) {
    g_signal_connect(w, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  }
  auto on_window = [&shell](void (*act)(GtkWindow*)) {
    return [&shell, act](const Json&, Reply reply) {
      if (GtkWindow* w = shell.main_window()) act(w);
      reply(Outcome::value());
    };
  };
  shell.add_op("plugin:window|show",
               on_window([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); }));
  shell.add_op("plugin:window|unminimize",
               on_window([](GtkWindow* w) { gtk_window_deiconify(w); }));
  shell.add_op("plugin:window|set_focus",
               on_window([](GtkWindow* w) { gtk_window_present_with_time(w, focus_time(w)); }));
  shell.add_op("plugin:window|is_fullscreen",
               [](const Json&, Reply reply) { reply(Outcome::value(g_fullscreen)); });
  shell.add_op("plugin:window|set_fullscreen", [&shell](const Json& args, Reply reply) {
    auto it = args.find("value");
    if (it == args.end() || !it->is_boolean()) {
      reply(
          Outcome::error("invalid args `value` for command `set_fullscreen`: expected a boolean"));
      return;
    }
    bool on = it->get<bool>();
    if (GtkWindow* w = shell.main_window()) {
      if (on) {
        gtk_window_fullscreen(w);
      } else {
        gtk_window_unfullscreen(w);
      }
      g_fullscreen = on;
    }
    reply(Outcome::value());
  });
}

}  // namespace penrik::platform
