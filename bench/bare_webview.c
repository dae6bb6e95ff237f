/* The floor for start-up measurements: a bare GTK window whose web view loads one
 * static page from a custom scheme; the page posts one message when it has run,
 * and the program prints a line and exits.
 * With "--print PAGE.html OUT.pdf" it is the floor of PDF exports instead: a view
 * that is never shown loads the page file and prints it to the PDF with the export's
 * page setup (A4, 18 mm margins), then prints "bare: printed" and exits. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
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

static void on_printed(WebKitPrintOperation* op, gpointer data) {
  printf("bare: printed\n");
  fflush(stdout);
  _exit(0);
}

static void on_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer out_uri) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, (const char*)out_uri);
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_page_setup_set_top_margin(setup, 18, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 18, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 18, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 18, GTK_UNIT_MM);
  WebKitPrintOperation* op = webkit_print_operation_new(view);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_signal_connect(op, "finished", G_CALLBACK(on_printed), NULL);
  webkit_print_operation_print(op);
}

static int print_floor(const char* page, const char* out) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, FALSE);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                            webkit_web_context_new_ephemeral(), "settings",
                                            settings, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), view);
  gchar* page_uri = g_filename_to_uri(page, NULL, NULL);
  gchar* out_uri = g_filename_to_uri(out, NULL, NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), out_uri);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), page_uri);
  gtk_main();
  return 0;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc == 4 && strcmp(argv[1], "--print") == 0) return print_floor(argv[2], argv[3]);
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
