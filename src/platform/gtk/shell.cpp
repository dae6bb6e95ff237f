#include "platform/gtk/shell.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>

#include "files/base64.h"
#include "lib/app_paths.h"
#include "platform/gio/desktop.h"
#include "platform/gtk/bridge_script.h"
#include "platform/gtk/js_json.h"
#include "platform/gtk/ops.h"
#include "platform/gtk/scheme_response.h"

namespace penrik::platform {
namespace {

constexpr const char* kPageEntry = "penrik-app://localhost/index.html";
constexpr const char* kPagePrefix = "penrik-app://localhost/";

std::string random_token() {
  unsigned char raw[32];
  std::size_t got = 0;
  while (got < sizeof raw) {
    ssize_t n = getrandom(raw + got, sizeof raw - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

const char* mime_for(std::string_view path) {
  auto ends = [&](std::string_view s) {
    return path.size() >= s.size() && path.substr(path.size() - s.size()) == s;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json") || ends(".map")) return "application/json";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".ttf")) return "font/ttf";
  if (ends(".png")) return "image/png";
  if (ends(".webp")) return "image/webp";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".txt") || ends(".md")) return "text/plain";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

std::string js_string_of(JSCValue* obj, const char* key) {
  JSCValue* v = jsc_value_object_get_property(obj, key);
  std::string out;
  if (v != nullptr && jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  if (v != nullptr) g_object_unref(v);
  return out;
}

// Few values are built directly, so a large text costs one copy; answers with many
// values (long listings) go through JSON text, which is faster for them.
bool has_few_values(const Json& j, int& budget) {
  if (--budget < 0) return false;
  if (j.is_structured()) {
    for (const auto& item : j) {
      if (!has_few_values(item, budget)) return false;
    }
  }
  return true;
}

JSCValue* js_answer(JSCContext* js, const Json& value) {
  int budget = 2000;
  if (has_few_values(value, budget)) return js_from_json(js, value);
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return jsc_value_new_from_json(js, text.c_str());
}

}  // namespace

Shell::Shell(const config::AppContext& app, ShellOptions options)
    : app_(app),
      options_(options),
      token_(random_token()),
      trace_ready_(g_getenv("PENRIK_TRACE_READY") != nullptr) {}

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

void Shell::add_op(const std::string& key, ShellOp op) { ops_[key] = std::move(op); }

WebKitWebContext* Shell::make_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (auto profile = paths::webview_profile_dir()) {
    std::string base = (*profile / "data").string(), cache = (*profile / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(ctx, "penrik-app", on_page_request_cb, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "penrik-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "penrik-app");
  register_asset_scheme(ctx);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started_cb), this);
  }
  return ctx;
}

void Shell::create_main_window() {
  const config::WindowConfig& wc = app_.config.windows.front();
  context_ = make_context();

  content_manager_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, "penrik",
                                                                          nullptr);
  g_signal_connect(content_manager_, "script-message-with-reply-received::penrik",
                   G_CALLBACK(on_message_cb), this);
  const gchar* allow[] = {"penrik-app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      bridge_script(token_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("PENRIK_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_manager_, "settings",
                                       settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy_cb), this);
  // The window is titled after the page's document title (the active tab).
  g_signal_connect(view_, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer self) {
                     GtkWindow* w = static_cast<Shell*>(self)->window_;
                     const char* title = webkit_web_view_get_title(view);
                     if (w != nullptr && title != nullptr && *title != '\0') gtk_window_set_title(w, title);
                   }),
                   this);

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
  if (wc.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  if (wc.focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// --- the page's own scheme -----------------------------------------------------------

void Shell::on_page_request_cb(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<Shell*>(self)->serve_page(request);
}

void Shell::serve_page(WebKitURISchemeRequest* request) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    finish_scheme_request(request, 405, "Method Not Allowed");
    return;
  }
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const config::PageFile* file = app_.page_files->find(path);
  std::optional<std::string> content;
  if (file != nullptr) content = config::PageFiles::unpack(*file);
  if (!content) {
    finish_scheme_request(request, 404, "Not Found");
    return;
  }
  gsize size = content->size();
  GBytes* bytes = g_bytes_new_take(g_memdup2(content->data(), size), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // Without the type in the headers, nosniff makes the web view drop the stylesheets.
  finish_scheme_request(request, 200, "OK", stream, static_cast<gint64>(size), mime_for(path),
                        {{"Content-Security-Policy", app_.config.content_security_policy},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Cache-Control", "no-cache"}});
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- navigation ----------------------------------------------------------------------

gboolean Shell::on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string_view uri = webkit_uri_request_get_uri(req);
  // The page never leaves its own origin; frames may show inline content only.
  for (std::string_view ok : {"penrik-app:", "about:", "data:", "blob:", "penrik-diagram:"}) {
    if (uri.substr(0, ok.size()) == ok) return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// --- the command bridge --------------------------------------------------------------

gboolean Shell::on_message_cb(WebKitUserContentManager*, JSCValue* message,
                              WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<Shell*>(self)->handle_message(message, reply);
  return TRUE;
}

void Shell::handle_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  Reply answer = [js, reply](Outcome outcome) {
    on_main([js, reply, outcome = std::move(outcome)] {
      JSCValue* packet = jsc_value_new_object(js, nullptr, nullptr);
      JSCValue* ok = jsc_value_new_boolean(js, outcome.ok());
      jsc_value_object_set_property(packet, "ok", ok);
      g_object_unref(ok);
      JSCValue* value = outcome.ok() ? js_answer(js, outcome.json())
                                     : js_from_json(js, Json(outcome.message()));
      jsc_value_object_set_property(packet, outcome.ok() ? "v" : "e", value);
      g_object_unref(value);
      webkit_script_message_reply_return_value(reply, packet);
      g_object_unref(packet);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };

  // Only the program's own page, in the top frame, knows this run's token.
  const char* page_uri = webkit_web_view_get_uri(view_);
  bool own_page = page_uri != nullptr && std::strncmp(page_uri, kPagePrefix, std::strlen(kPagePrefix)) == 0;
  if (!jsc_value_is_object(message) || !own_page || js_string_of(message, "t") != token_) {
    answer(Outcome::error("Calls are accepted only from the program's own page"));
    return;
  }
  std::string name = js_string_of(message, "c");
  CallBody body;
  JSCValue* bytes = jsc_value_object_get_property(message, "b");
  if (bytes != nullptr && jsc_value_is_string(bytes)) {
    gchar* text = jsc_value_to_string(bytes);
    auto decoded = files::base64_decode(text != nullptr ? text : "");
    g_free(text);
    if (auto* b = std::get_if<std::string>(&decoded)) {
      body = Bytes(b->begin(), b->end());
    } else {
      g_object_unref(bytes);
      answer(Outcome::error("The call's bytes arrived damaged"));
      return;
    }
  } else {
    JSCValue* args = jsc_value_object_get_property(message, "a");
    Json parsed = Json::object();
    if (args != nullptr && !jsc_value_is_undefined(args)) parsed = json_from_js(args);
    if (args != nullptr) g_object_unref(args);
    body = std::move(parsed);
  }
  if (bytes != nullptr) g_object_unref(bytes);
  handle_call(name, std::move(body), std::move(answer));
}

void Shell::handle_call(const std::string& name, CallBody body, Reply reply) {
  if (name.rfind("plugin:", 0) == 0) {
    // Shell operations: only what the permission table grants the main window.
    if (!config::permission_allows(app_.permissions, name, "main", true)) {
      reply(Outcome::error(name + " not allowed. The permission table does not grant it"));
      return;
    }
    auto it = ops_.find(name);
    if (it == ops_.end()) {
      reply(Outcome::error(name + " is not supported on this platform"));
      return;
    }
    const Json* args = std::get_if<Json>(&body);
    static const Json kEmpty = Json::object();
    it->second(args != nullptr && args->is_object() ? *args : kEmpty, std::move(reply));
    return;
  }
  if (trace_ready_ && (name == "take_pending_open" || name == "take_pending_capture")) {
    // Start-up measurements read this line; nothing else prints it.
    trace_ready_ = false;
    std::printf("penrik: page ready\n");
    std::fflush(stdout);
  }
  if (dispatcher_ == nullptr || !dispatcher_->invoke(name, std::move(body), reply)) {
    reply(Outcome::error("Command " + name + " not found"));
  }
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

void Shell::bring_main_to_front() {
  on_main([this] {
    if (window_ == nullptr) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
  });
}

std::optional<std::string> Shell::clipboard_html() {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  GtkSelectionData* data =
      gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern_static_string("text/html"));
  if (data == nullptr) return std::nullopt;
  gint length = 0;
  const guchar* raw = gtk_selection_data_get_data_with_length(data, &length);
  std::optional<std::string> out;
  if (raw != nullptr && length >= 0) out = std::string(reinterpret_cast<const char*>(raw), length);
  gtk_selection_data_free(data);
  return out;
}

std::optional<std::string> Shell::move_to_trash(const std::string& path) {
  return gio::move_to_trash(path);
}

std::optional<std::string> Shell::open_default_uri(const std::string& uri) {
  return gio::open_default_uri(uri);
}

std::optional<std::string> Shell::open_default_path(const std::string& path) {
  return gio::open_default_path(path);
}

std::optional<std::string> Shell::reveal_in_file_manager(const std::string& path) {
  return gio::reveal_in_file_manager(path);
}

bool Shell::page_handles_close() const {
  std::lock_guard lock(listeners_mu_);
  for (const auto& [id, event] : listeners_) {
    if (event == kCloseRequestedEvent) return true;
  }
  return false;
}

void Shell::destroy_main_window() {
  if (window_ == nullptr) return;
  GtkWidget* w = GTK_WIDGET(window_);
  window_ = nullptr;
  view_ = nullptr;
  gtk_widget_destroy(w);
}

gboolean Shell::on_delete_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (!shell->page_handles_close()) return FALSE;
  shell->emit(kCloseRequestedEvent, nullptr);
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
