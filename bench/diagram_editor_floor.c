/* The floor for the diagram editor's start: a bare GTK window whose web view frames
 * the editor's files, unpacked on disk, by file:// with the same query, answers the
 * editor's configure and load the way the program does, and reports the time from
 * making the frame to the editor's "init". Run by bench/diagram_editor.mjs:
 *   bench_diagram_editor_floor HOST_PAGE RUNS
 * where HOST_PAGE is the file:// address of a page the bench writes. Prints one line
 * "floor init <ms>" per run. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static int runs_left = 0;

static void on_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  JSCValue* v = webkit_javascript_result_get_js_value(r);
  char* s = jsc_value_to_string(v);
  printf("floor %s\n", s);
  fflush(stdout);
  g_free(s);
  if (--runs_left <= 0) _exit(0);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    printf("run by bench/diagram_editor.mjs\n");
    return 0;
  }
  runs_left = atoi(argv[2]);
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  WebKitUserContentManager* cm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(cm, "bench");
  g_signal_connect(cm, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                            "user-content-manager", cm, "settings", settings,
                                            NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
