/* The floor for start-up measurements: a bare GTK window whose web view loads one
 * static page from a custom scheme; the page posts one message when it has run,
 * and the program prints a line and exits. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><title>floor</title></head><body><p>ready</p>"
    "<script>window.webkit.messageHandlers.bench.postMessage('ready')</script></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void on_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  printf("bare: page ready\n");
  fflush(stdout);
  _exit(0);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(ctx, "bench", serve, NULL, NULL);
  WebKitUserContentManager* cm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(cm, "bench");
  g_signal_connect(cm, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx,
                                            "user-content-manager", cm, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
