/* The floors of the benchmarks: a bare GTK window with a WebKitGTK view and nothing of
 * the program, in one of four ways.
 *
 *   bench_bare_webview
 *       loads one static page from a custom scheme; the page posts one message when
 *       it has run, and the program prints "bare: page ready" and exits (start-up).
 *   bench_bare_webview --print PAGE.html OUT.pdf
 *       a view that is never shown loads the page file and prints it to the PDF with
 *       the export's page setup (A4, 18 mm margins), then prints "bare: printed".
 *   bench_bare_webview --serve FOLDER [PAGE [COUNT]]
 *       loads bench://localhost/PAGE (floor.html by default), serving the files of
 *       FOLDER from that scheme, read whole from disk (the diagram viewer's floor, and
 *       the diagram editor's, whose files lie unpacked there). The scheme is secure
 *       and CORS-enabled, as the program's own are. Every text the page posts to the
 *       "bench" handler is printed as one line; "done", or the COUNTth text, ends it.
 *
 * The editor cannot be the floor's over file:// addresses: a file read answers with
 * status 0, which the editor takes for a failure, so it never loads its strings and
 * never starts. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/headless/drawing_mode.h"

static const char kPage[] =
    "<!doctype html><html><head><title>floor</title></head><body><p>ready</p>"
    "<script>window.webkit.messageHandlers.bench.postMessage('ready')</script></body></html>";

static const char* folder = NULL;
static int marks = 0;

/* With PENRIK_TRACE_READY set, the start-up's steps as "bare: at NAME NS" lines, NS on
 * the monotonic clock (the program prints the same steps). */
static void mark(const char* name) {
  if (!marks) return;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("bare: at %s %lld\n", name, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  fflush(stdout);
}
static int messages_left = -1;

static void serve_static(WebKitURISchemeRequest* request, gpointer data) {
  mark("asked /index.html");
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

static void serve_folder(WebKitURISchemeRequest* request, gpointer data) {
  gchar* path = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), NULL);
  gchar* file = g_build_filename(folder, path != NULL && strstr(path, "..") == NULL ? path : "/missing", NULL);
  g_free(path);
  gchar* contents = NULL;
  gsize size = 0;
  if (!g_file_get_contents(file, &contents, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  gchar* guessed = g_content_type_guess(file, NULL, 0, NULL);
  gchar* type = g_content_type_get_mime_type(guessed);
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)size, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)size, type != NULL ? type : "application/octet-stream");
  g_object_unref(stream);
  g_free(type);
  g_free(guessed);
  g_free(file);
}

static void on_ready(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  printf("bare: page ready\n");
  fflush(stdout);
  _exit(0);
}

static void on_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  printf("%s\n", text);
  fflush(stdout);
  if (strcmp(text, "done") == 0 || (messages_left > 0 && --messages_left == 0)) _exit(0);
  g_free(text);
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

static int usage(const char* self) {
  fprintf(stderr, "usage: %s [--print PAGE OUT | --serve FOLDER [PAGE [COUNT]]]\n", self);
  return 2;
}

int main(int argc, char** argv) {
  marks = argc == 1 && g_getenv("PENRIK_TRACE_READY") != NULL;
  mark("main");
  gtk_init(&argc, &argv);
  mark("display open");
  const char* mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "--print") == 0) return argc == 4 ? print_floor(argv[2], argv[3]) : usage(argv[0]);
  const char* uri = "bench://localhost/index.html";
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  WebKitSettings* settings = webkit_settings_new();
  /* The same drawing mode as the program's own window. */
  if (penrik_draw_without_compositor())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GCallback handler = G_CALLBACK(on_message);
  gchar* page_uri = NULL;
  if (strcmp(mode, "--serve") == 0 && argc >= 3 && argc <= 5) {
    folder = argv[2];
    page_uri = g_strconcat("bench://localhost/", argc >= 4 ? argv[3] : "floor.html", NULL);
    uri = page_uri;
    if (argc == 5) messages_left = atoi(argv[4]);
    webkit_web_context_register_uri_scheme(ctx, "bench", serve_folder, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, "bench");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bench");
  } else if (argc == 1) {
    webkit_web_context_register_uri_scheme(ctx, "bench", serve_static, NULL, NULL);
    handler = G_CALLBACK(on_ready);
  } else {
    return usage(argv[0]);
  }
  WebKitUserContentManager* cm = webkit_user_content_manager_new();
  if (g_getenv("BENCH_CONSOLE") != NULL) {
    /* For finding out why a floor page stalls: every frame's errors and console
     * warnings come out as lines too. */
    WebKitUserScript* script = webkit_user_script_new(
        "(function(){var say=function(k,a){try{window.webkit.messageHandlers.bench.postMessage("
        "'console '+k+' '+location.href.slice(0,60)+': '+Array.prototype.map.call(a,String).join(' '))}catch(e){}};"
        "['error','warn'].forEach(function(k){var f=console[k];console[k]=function(){say(k,arguments);"
        "return f.apply(console,arguments)}});"
        "window.addEventListener('error',function(e){say('uncaught',[e.message,e.filename,e.lineno])});"
        "window.addEventListener('unhandledrejection',function(e){say('rejection',[e.reason])});})()",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(cm, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(cm, "bench");
  g_signal_connect(cm, "script-message-received::bench", handler, NULL);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                            cm, "settings", settings, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  gtk_container_add(GTK_CONTAINER(window), view);
  mark("view made");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  mark("navigation asked");
  gtk_widget_show_all(window);
  mark("window shown");
  gtk_main();
  return 0;
}
