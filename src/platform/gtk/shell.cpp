// The main window and its life: creation, events to the page, coming forward,
// closing, and a web process that died.
#include "platform/gtk/shell.h"

#include <gdk/gdkx.h>

#include <cstdio>

#include "lib/app_paths.h"
#include "platform/gio/desktop.h"
#include "platform/gio/keyring.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/headless/caller_check.h"
#include "platform/gtk/headless/drawing_mode.h"
#include "platform/gtk/headless/start_marks.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

constexpr const char* kPageEntry = "penrik-app://localhost/index.html";
// A page that does not take a close request within this time is gone or hung; the
// window closes without it.
constexpr guint kCloseAnswerMs = 3000;

// Turns on an engine feature by its identifier, where this engine has it.
void enable_engine_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// How often the web process measures its own memory to decide whether to give caches
// back. The engine looks every 30 s by reading the whole of its memory map on the
// page's thread, which with a large document open holds thousands of regions and
// stalls the page for 30-70 ms: a key typed at that moment paints late. Looking every
// five minutes spaces that stall out. The memory limit (the machine's memory, at most
// 3 GB) and the marks at which caches are let go (a third and a half of it) stay the
// engine's, and the process is still never ended for its size; what is slower is only
// the reaction when the page grows past a mark, up to five minutes instead of 30 s.
constexpr double kMemoryPollSeconds = 300;

WebKitMemoryPressureSettings* web_process_memory_settings() {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(settings, kMemoryPollSeconds);
  return settings;
}

}  // namespace

Shell::Shell(const config::AppContext& app, ShellOptions options)
    : app_(app),
      page_files_(app.page_files),
      options_(options),
      token_(random_secret()),
      asset_key_(random_secret()),
      trace_ready_(g_getenv("PENRIK_TRACE_READY") != nullptr) {
  if (options_.automation && g_strcmp0(g_getenv(kAutomationEnv), "1") != 0) {
    std::fprintf(stderr, "penrik: --automation is for test runs only; ignored\n");
    options_.automation = false;
  }
}

Shell::~Shell() = default;

void Shell::on_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Shell::add_op(const std::string& key, ShellOp op) {
  ops_[key] = std::move(op);
}

WebKitWebContext* Shell::make_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto profile = paths::webview_profile_dir()) {
    std::string base = (*profile / "data").string(), cache = (*profile / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitMemoryPressureSettings* memory = web_process_memory_settings();
  auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                              "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(ctx, "penrik-app", on_page_request_cb, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "penrik-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "penrik-app");
  register_asset_scheme(ctx, asset_key_);
  register_preview_scheme(ctx);
  register_diagram_scheme(ctx);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started_cb), this);
  }
  return ctx;
}

void Shell::add_bridge_script() {
  content_manager_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "penrik",
                                                                         nullptr);
  g_signal_connect(content_manager_, "script-message-with-reply-received::penrik",
                   G_CALLBACK(on_message_cb), this);
  const gchar* allow[] = {"penrik-app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(token_, asset_key_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
}

void Shell::create_main_window() {
  const config::WindowConfig& wc = app_.config.windows.front();
  // Unpacked while the web view's processes start, which is most of the time before
  // the page asks for them.
  first_load_.start(page_files_, "/index.html");
  context_ = make_context();
  add_bridge_script();
  start_mark("web context made");

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("PENRIK_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (penrik_draw_without_compositor())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Idle callbacks let the editor's background parse of a large file run in the page's
  // idle time, in slices that end before the next frame. Without them it runs on
  // timers in slices of up to 100 ms, and a key pressed meanwhile waits for the slice.
  enable_engine_feature(settings, "RequestIdleCallback");

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_manager_, "settings",
                                       settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  watch_main_view();
  start_mark("view made");

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, wc.title.c_str());
  gtk_window_set_default_size(window_, wc.width, wc.height);
  GdkGeometry hints{};
  hints.min_width = wc.min_width;
  hints.min_height = wc.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window_, wc.resizable);
  gtk_window_set_decorated(window_, wc.decorations);
  gtk_window_set_skip_taskbar_hint(window_, wc.skip_taskbar);
  if (wc.maximized) gtk_window_maximize(window_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }),
                   nullptr);

  webkit_web_view_load_uri(view_, kPageEntry);
  start_mark("navigation asked");
  if (wc.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (wc.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
  start_mark("window shown");
}

void Shell::watch_main_view() {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy_cb), this);
  // The window is titled after the page's document title (the active tab).
  g_signal_connect(view_, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                     GtkWindow* w = static_cast<Shell*>(self)->window_;
                     const char* title = webkit_web_view_get_title(view);
                     if (w != nullptr && title != nullptr && *title != '\0') {
                       gtk_window_set_title(w, title);
                     }
                   }),
                   this);
  // A new document in the main frame starts without listeners and without answers
  // waiting for the old one.
  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     auto* shell = static_cast<Shell*>(self);
                     if (shell->trace_ready_) start_mark("page committed");
                     shell->forget_page_state();
                     // What the response check cannot see (about:blank has none).
                     const char* uri = webkit_web_view_get_uri(shell->view_);
                     if (uri == nullptr || !navigation_allowed(uri, true)) {
                       webkit_web_view_load_uri(shell->view_, kPageEntry);
                     }
                   }),
                   this);
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        static_cast<Shell*>(self)->reload_page_after_crash();
      }),
      this);
}

// The page is gone with its process: it cannot answer a close request any more, and
// it comes back from its own session file when loaded again.
void Shell::reload_page_after_crash() {
  std::fprintf(stderr, "penrik: the page's process ended; loading the page again\n");
  forget_page_state();
  // The title named the page's active tab; the page names it again once back.
  if (window_ != nullptr) gtk_window_set_title(window_, app_.config.windows.front().title.c_str());
  if (close_watch_ != 0) {
    // The user was closing: the page that would have finished it is gone.
    destroy_main_window();
    return;
  }
  if (view_ != nullptr) webkit_web_view_load_uri(view_, kPageEntry);
}

// --- events and windows --------------------------------------------------------------

void Shell::emit(const std::string& event, const Json& payload) {
  std::string script = "window.__penrikDispatch&&window.__penrikDispatch(" +
                       Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + "," +
                       payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  on_main([this, script = std::move(script)] {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

void Shell::set_activation_token(std::string token) {
  on_main([this, token = std::move(token)]() mutable { activation_token_ = std::move(token); });
}

void Shell::bring_main_to_front() {
  on_main([this] {
    if (window_ == nullptr) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    std::string token = std::move(activation_token_);
    activation_token_.clear();
    // The desktop lets a window forward for the start that asked, named by its token
    // (its time, when the token carries one); else a fresh X server time.
    guint32 time = GDK_CURRENT_TIME;
    if (!token.empty()) {
      gtk_window_set_startup_id(window_, token.c_str());
      auto at = token.rfind("_TIME");
      if (at != std::string::npos)
        time = static_cast<guint32>(g_ascii_strtoull(token.c_str() + at + 5, nullptr, 10));
    }
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (time == GDK_CURRENT_TIME && gw != nullptr && GDK_IS_X11_WINDOW(gw)) {
      time = gdk_x11_get_server_time(gw);
    }
    gtk_window_present_with_time(window_, time);
  });
}

Result<void> Shell::move_to_trash(const std::string& path) {
  return gio::move_to_trash(path);
}

Result<void> Shell::open_default_uri(const std::string& uri) {
  return gio::open_default_uri(uri);
}

Result<void> Shell::open_default_path(const std::string& path) {
  return gio::open_default_path(path);
}

Result<void> Shell::reveal_in_file_manager(const std::string& path) {
  return gio::reveal_in_file_manager(path);
}

Result<std::string> Shell::read_secret(const std::string& name) {
  return gio::read_secret(name);
}

Result<void> Shell::store_secret(const std::string& name, const std::string& label,
                                 const std::string& value) {
  return gio::store_secret(name, label, value);
}

bool Shell::page_handles_close() const {
  std::lock_guard lock(listeners_mu_);
  for (const auto& [id, event] : listeners_) {
    if (event == kCloseRequestedEvent) return true;
  }
  return false;
}

void Shell::destroy_main_window() {
  if (close_watch_ != 0) g_source_remove(close_watch_);
  close_watch_ = 0;
  if (window_ == nullptr) return;
  GtkWidget* w = GTK_WIDGET(window_);
  window_ = nullptr;
  view_ = nullptr;
  gtk_widget_destroy(w);
}

// The page decides on a close request, and may take its time (a question to the
// user, a backup finishing). It must only show that it is there: the request is
// raised by a script whose completion proves it, and a page that does not answer
// within the bound (hung, or its process gone) lets the window close.
void Shell::request_close() {
  if (close_watch_ != 0) return;  // already waiting for this page
  close_watch_ = g_timeout_add(
      kCloseAnswerMs,
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<Shell*>(self);
        shell->close_watch_ = 0;
        std::fprintf(stderr, "penrik: the page did not answer the close request; closing\n");
        shell->destroy_main_window();
        return G_SOURCE_REMOVE;
      },
      this);
  std::string script = std::string("window.__penrikDispatch&&window.__penrikDispatch(") + "\"" +
                       kCloseRequestedEvent + "\",null),true";
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        auto* shell = static_cast<Shell*>(self);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (shell->close_watch_ == 0) {
          if (error != nullptr) g_error_free(error);
          return;
        }
        g_source_remove(shell->close_watch_);
        shell->close_watch_ = 0;
        if (error != nullptr) {
          // No page took it: nothing else would ever close the window.
          g_error_free(error);
          shell->destroy_main_window();
        }
        // Otherwise the page took the request and closes the window itself.
      },
      this);
}

gboolean Shell::on_delete_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!shell->page_handles_close() || shell->view_ == nullptr) return FALSE;
  shell->request_close();
  return TRUE;  // the page decides, and destroys the window itself
}

// --- automation ----------------------------------------------------------------------

void Shell::on_automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session,
                                     gpointer self) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view_cb), self);
}

WebKitWebView* Shell::on_automation_create_view_cb(WebKitAutomationSession*, gpointer self) {
  return static_cast<Shell*>(self)->view_;
}

}  // namespace penrik::platform
