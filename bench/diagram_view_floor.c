/* The floor of the diagram benchmark: a bare GTK window whose web view loads one page
 * from a custom scheme, serving the files of the folder given as the first argument.
 * The page runs the draw.io viewer on a diagram and posts its timings; each posted
 * text is printed as one line, and "done" ends the program. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static const char* folder;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == NULL || strstr(path, "..") != NULL) path = "/missing";
  gchar* file = g_build_filename(folder, path, NULL);
  gchar* contents = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file, &contents, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  const char* type = g_str_has_suffix(file, ".html") ? "text/html"
                     : g_str_has_suffix(file, ".js") ? "text/javascript"
                                                     : "text/plain";
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, type);
  g_object_unref(stream);
  g_free(file);
}

static void on_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(r);
  gchar* text = jsc_value_to_string(value);
  printf("%s\n", text);
  fflush(stdout);
  if (strcmp(text, "done") == 0) _exit(0);
  g_free(text);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(ctx, "bench", serve, NULL, NULL);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx), "bench");
  WebKitUserContentManager* cm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(cm, "bench");
  g_signal_connect(cm, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                            "user-content-manager", cm, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/floor.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
