// Export views: a hidden web view, in a context of its own with nothing stored, that
// loads only the export page, builds one export there (a print document, or a Word
// file as base64) and is destroyed, so that the export code, its libraries, fonts and
// scratch memory go with its web process. It has no message handler and no user
// script (it cannot reach the command bridge), loads nothing but the page files and
// the note's pictures through the asset scheme, and opens no window; its answer comes
// back as the value of the builder it is asked to run.
#include <cstring>
#include <memory>
#include <string>

#include "platform/gtk/headless/page_files.h"
#include "platform/gtk/ops.h"
#include "platform/gtk/scheme_response.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {

namespace {

constexpr const char* kExportPage = "penrik-app://localhost/export-view.html";
constexpr const char* kPageOrigin = "penrik-app://localhost/";

struct ExportView {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string request;
  std::string asset_key;
  std::function<void(Result<std::string>)> done;
  bool asked = false;
  bool finished = false;
};

void destroy_later(ExportView* v) {
  GtkWidget* window = v->window;
  g_signal_handlers_disconnect_by_data(v->view, v);
  delete v;
  g_idle_add(
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        return G_SOURCE_REMOVE;
      },
      window);
}

void finish(ExportView* v, Result<std::string> answer) {
  if (v->finished) return;
  v->finished = true;
  auto done = std::move(v->done);
  destroy_later(v);
  done(std::move(answer));
}

void on_built(GObject* source, GAsyncResult* result, gpointer data) {
  auto* v = static_cast<ExportView*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::string text = error != nullptr ? error->message : "The export page failed.";
    g_clear_error(&error);
    finish(v, Error{text});
    return;
  }
  if (!jsc_value_is_string(value)) {
    g_object_unref(value);
    finish(v, Error{"The export page gave no document."});
    return;
  }
  gchar* text = jsc_value_to_string(value);
  std::string answer(text);
  g_free(text);
  g_object_unref(value);
  finish(v, std::move(answer));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* v = static_cast<ExportView*>(data);
  if (event != WEBKIT_LOAD_FINISHED || v->asked) return;
  v->asked = true;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "request", "s", v->request.c_str());
  g_variant_dict_insert(&args, "assetKey", "s", v->asset_key.c_str());
  // The page's module may still be starting when the load has finished.
  constexpr const char* kBody =
      "for (let i = 0; typeof window.penrikBuildExport !== 'function' && i < 600; i++)"
      "  await new Promise((r) => setTimeout(r, 25));"
      "return await window.penrikBuildExport(request, assetKey);";
  webkit_web_view_call_async_javascript_function(view, kBody, -1, g_variant_dict_end(&args), nullptr,
                                                 nullptr, nullptr, on_built, v);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  finish(static_cast<ExportView*>(data),
         Error{error != nullptr ? error->message : "The export page did not load."});
  return TRUE;
}

gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                   gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Its own page, and the page files' frames (the diagram frame) beneath it.
    if (uri != nullptr && std::strncmp(uri, kPageOrigin, std::strlen(kPageOrigin)) == 0) return FALSE;
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

void Shell::serve_export_view_file(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::strcmp(method, "GET") != 0) {
    finish_scheme_request(request, 405, "Method Not Allowed");
    return;
  }
  const PageFile* file = page_files_.find(path);
  std::optional<std::string> content;
  if (file != nullptr) content = unpack_page_file(*file);
  if (!content) {
    finish_scheme_request(request, 404, "Not Found");
    return;
  }
  send_page_file(request, path, std::move(*content));
}

void Shell::build_in_export_view(const std::string& request,
                                 std::function<void(Result<std::string>)> done) {
  on_main([this, request, done = std::move(done)]() mutable {
    static WebKitWebContext* context = [this] {
      WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
      webkit_web_context_register_uri_scheme(
          ctx, "penrik-app",
          [](WebKitURISchemeRequest* r, gpointer self) { static_cast<Shell*>(self)->serve_export_view_file(r); },
          this, nullptr);
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
      webkit_security_manager_register_uri_scheme_as_secure(security, "penrik-app");
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "penrik-app");
      // The note's pictures, under the page's own key.
      register_asset_scheme(ctx, asset_key_);
      return ctx;
    }();
    auto* v = new ExportView;
    v->request = std::move(request);
    v->asset_key = asset_key_;
    v->done = std::move(done);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    v->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                           settings, "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(v->window), TRUE);
    gtk_container_add(GTK_CONTAINER(v->window), GTK_WIDGET(v->view));
    g_signal_connect(v->view, "decide-policy", G_CALLBACK(on_policy), v);
    g_signal_connect(v->view, "load-changed", G_CALLBACK(on_load_changed), v);
    g_signal_connect(v->view, "load-failed", G_CALLBACK(on_load_failed), v);
    webkit_web_view_load_uri(v->view, kExportPage);
  });
}

}  // namespace penrik::platform
