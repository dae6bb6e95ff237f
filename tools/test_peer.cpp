// Another desktop program for the end-to-end tests, playing what the user's other
// programs do to Penrik on the same display:
//   test_peer drag X Y URI...   a small window at X,Y from which the files are dragged
//   test_peer drag-text X Y TEXT  the same, dragging plain text
//   test_peer grab ACCELERATOR  holds a global key grab, so Penrik cannot have it
//   test_peer close WINDOW      asks the X window to close, as a window manager does
//   test_peer stall-html SECONDS  offers HTML on the clipboard but answers only that late
// It prints "ready" once the window is up or the key is held.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<gchar*> g_uris;
const gchar* g_text = nullptr;  // dragging text instead of files

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  if (g_text != nullptr) {
    gtk_selection_data_set_text(data, g_text, -1);
    return;
  }
  std::vector<gchar*> list = g_uris;
  list.push_back(nullptr);
  gtk_selection_data_set_uris(data, list.data());
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

int drag(int x, int y) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "test peer");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry files{const_cast<gchar*>("text/uri-list"), 0, 0};
  GtkTargetEntry text[] = {{const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
                           {const_cast<gchar*>("UTF8_STRING"), 0, 0},
                           {const_cast<gchar*>("text/plain"), 0, 0}};
  if (g_text != nullptr) {
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, text, 3, GDK_ACTION_COPY);
  } else {
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &files, 1, GDK_ACTION_COPY);
  }
  g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
  g_signal_connect(box, "drag-end",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { gtk_main_quit(); }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int grab(const char* accelerator) {
  keybinder_init();
  if (!keybinder_bind(
          accelerator, [](const char*, void*) {}, nullptr)) {
    std::fprintf(stderr, "could not grab %s\n", accelerator);
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

int stall_html(int seconds) {
  static int delay = 0;
  delay = seconds;
  GtkTargetEntry html{const_cast<gchar*>("text/html"), 0, 0};
  bool owned = gtk_clipboard_set_with_data(
      gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &html, 1,
      [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
        g_usleep(static_cast<gulong>(delay) * G_USEC_PER_SEC);  // the owner is busy
        const char* text = "<b>late</b>";
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(text), 11);
      },
      [](GtkClipboard*, gpointer) { gtk_main_quit(); }, nullptr);
  if (!owned) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

int close_window(const char* id) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::strtoul(id, nullptr, 0);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc >= 5 && std::strcmp(argv[1], "drag") == 0) {
    for (int i = 4; i < argc; ++i) g_uris.push_back(argv[i]);
    return drag(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (argc == 5 && std::strcmp(argv[1], "drag-text") == 0) {
    g_text = argv[4];
    return drag(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  if (argc == 3 && std::strcmp(argv[1], "grab") == 0) return grab(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return close_window(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "stall-html") == 0) return stall_html(std::atoi(argv[2]));
  std::fprintf(
      stderr,
      "usage: test_peer drag X Y URI... | drag-text X Y TEXT | grab ACCELERATOR | close WINDOW | "
      "stall-html SECONDS\n");
  return 2;
}
