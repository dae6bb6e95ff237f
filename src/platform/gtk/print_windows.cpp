// Off-screen print windows for PDF exports. Each is a web view in a window that is
// never shown, in a context of its own with nothing stored, with script off, no
// message handler or user script, no navigation away from its page and no new
// window. It prints through WebKit's print operation to a PDF file, with no dialog.
#include <future>
#include <map>
#include <memory>

#include "platform/gtk/shell.h"

namespace penrik::platform {

namespace {

// The signal handlers hold this object's raw address, so it lives behind a unique_ptr, where moves
// do not shift it, and the handlers must be disconnected before it is freed.
struct PrintWindow {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The one address on_policy lets the view navigate to.
  std::string uri;
  std::function<void(Platform::PageLoad)> on_load;
};

// Main thread only.
std::map<std::string, std::unique_ptr<PrintWindow>>& windows() {
  static std::map<std::string, std::unique_ptr<PrintWindow>> all;
  return all;
}

// Made at the first export and then shared by the print windows for the rest of the run.
WebKitWebContext* print_context() {
  static WebKitWebContext* context = webkit_web_context_new_ephemeral();
  return context;
}

// FALSE leaves the decision to WebKit's default, which goes ahead; TRUE says it was settled here.
// The address must match the stored one character for character: with ".../a" stored, ".../a#x" is
// ignored. New-window requests fall through to the ignore as well.
gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                   gpointer data) {
  auto* w = static_cast<PrintWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri != nullptr && w->uri == uri) return FALSE;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The stages between start and finish are not passed on. WebKit also sends FINISHED after a failed
// load, so Finished alone does not mean the page arrived.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<PrintWindow*>(data);
  if (event == WEBKIT_LOAD_STARTED) w->on_load(Platform::PageLoad::Started);
  if (event == WEBKIT_LOAD_FINISHED) w->on_load(Platform::PageLoad::Finished);
}

// Builds and wires the window but loads nothing, so the caller can store it before the first load
// signal comes.
std::unique_ptr<PrintWindow> build(const std::string& uri, const std::string& title,
                                   std::function<void(Platform::PageLoad)> on_load) {
  auto w = std::make_unique<PrintWindow>();
  w->uri = uri;
  w->on_load = std::move(on_load);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_print_backgrounds(settings, TRUE);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The context and the content manager can only be given at construction, hence g_object_new with
  // properties.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", print_context(),
                                         "settings", settings, "user-content-manager", content,
                                         nullptr));
  // The view holds its own references by now.
  g_object_unref(settings);
  g_object_unref(content);
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w->window), TRUE);
  // The container takes over the view's floating reference, so destroying the window releases the
  // view too.
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_policy), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  return w;
}

// Allocated by print_window_to_pdf and freed by on_print_finished.
struct PrintJob {
  std::function<void(std::optional<std::string>)> done;
  std::optional<std::string> error;
};

// Only records the first error. WebKit emits "finished" after "failed", and done is called there,
// so it runs once.
void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  if (!job->error) job->error = error != nullptr ? error->message : "Printing failed";
}

void on_print_finished(WebKitPrintOperation* op, gpointer data) {
  std::unique_ptr<PrintJob> job(static_cast<PrintJob*>(data));
  // No handler may keep the pointer to the job, which is freed on return.
  g_signal_handlers_disconnect_by_data(op, data);
  // Moved out, and the operation released, before done runs, since done may go on to close the
  // print window.
  auto done = std::move(job->done);
  auto error = std::move(job->error);
  g_object_unref(op);
  done(std::move(error));
}

}  // namespace

// Blocks until the main thread has run the lambda, so it is meant for calls from another thread.
// An empty answer means the window exists and its load was asked for; on_load reports the
// progress.
std::optional<std::string> Shell::open_print_window(const std::string& label,
                                                    const std::string& uri,
                                                    const std::string& title,
                                                    std::function<void(PageLoad)> on_load) {
  // A promise cannot be copied, and the lambda captures by copy, hence the shared_ptr.
  auto built = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = built->get_future();
  on_main([=, on_load = std::move(on_load)]() mutable {
    // Replacing the entry would free a PrintWindow whose signal handlers are still connected.
    if (windows().count(label) != 0) {
      built->set_value("An export window of that name exists.");
      return;
    }
    auto w = build(uri, title, std::move(on_load));
    WebKitWebView* view = w->view;
    // Stored before the load starts, so a load signal finds the window under its label.
    windows()[label] = std::move(w);
    webkit_web_view_load_uri(view, uri.c_str());
    built->set_value(std::nullopt);
  });
  return answer.get();
}

// Touches windows() directly, so it must be called on the main thread. A returned text means
// printing never started and done will not be called; an empty result means done gets the outcome
// later.
std::optional<std::string> Shell::print_window_to_pdf(
    const std::string& label, const std::string& pdf_path,
    std::function<void(std::optional<std::string>)> done) {
  auto it = windows().find(label);
  if (it == windows().end()) return "The export window is gone.";
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(pdf_path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string text = error != nullptr ? error->message : "Bad PDF path";
    g_clear_error(&error);
    return text;
  }
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_print_settings_set_paper_size(settings, a4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, a4);
  // A4 is 210 by 297 mm, so 18 mm on each side leaves 174 by 261 mm for the content.
  gtk_page_setup_set_top_margin(setup, 18, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, 18, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, 18, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, 18, GTK_UNIT_MM);
  gtk_paper_size_free(a4);

  WebKitPrintOperation* op = webkit_print_operation_new(it->second->view);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_object_unref(settings);
  g_object_unref(setup);
  // Owned by the signal handlers from here on, which are connected before printing starts so that
  // neither signal is missed.
  auto* job = new PrintJob{std::move(done), std::nullopt};
  g_signal_connect(op, "failed", G_CALLBACK(on_print_failed), job);
  g_signal_connect(op, "finished", G_CALLBACK(on_print_finished), job);
  webkit_print_operation_print(op);
  return std::nullopt;
}

void Shell::close_print_window(const std::string& label) {
  auto it = windows().find(label);
  if (it == windows().end()) return;
  // Read out first, because the erase below frees the struct that holds it.
  GtkWidget* window = it->second->window;
  // The view lives on until the idle callback runs and could still emit signals, which would reach
  // the freed PrintWindow.
  g_signal_handlers_disconnect_by_data(it->second->view, it->second.get());
  // The label is free from here on, even before the old window is destroyed.
  windows().erase(it);
  // Destroyed after the print operation's signal that led here has returned.
  g_idle_add(
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        return G_SOURCE_REMOVE;
      },
      window);
}

}  // namespace penrik::platform
