// The diagram editor's scheme: penrik-diagram://localhost/<entry of the editor's
// archive>, plus the bridge script. Requests are answered on a small pool of workers
// (the editor asks for many files at once; the archive is read under its one lock),
// and each answer is handed back to WebKit on the main loop, where its request lives.
#include <memory>
#include <vector>

#include "config/app_config.h"
#include "diagram_editor/bodies.h"
#include "diagram_editor/serve.h"
#include "lib/app_paths.h"
#include "lib/task_pool.h"
#include "platform/gtk/ops.h"
#include "platform/gtk/scheme_response.h"

namespace penrik::platform {
namespace {

TaskPool& diagram_pool() {
  static TaskPool pool(1, 4);
  return pool;
}

void finish(WebKitURISchemeRequest* request, const diagram_editor::DiagramResponse& r) {
  auto* body = new std::string(r.body);
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The content type leads the headers; the others follow in their order.
  std::vector<SchemeHeader> rest;
  for (std::size_t i = 1; i < r.headers.size(); ++i) {
    rest.push_back({r.headers[i].first.c_str(), r.headers[i].second});
  }
  finish_scheme_request(request, r.status, r.status == 200 ? "OK" : "Not Found", stream,
                        static_cast<gint64>(g_bytes_get_size(bytes)),
                        r.headers.front().second.c_str(), rest);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_diagram(WebKitURISchemeRequest* request, gpointer) {
  std::string path = diagram_editor::diagram_request_path(webkit_uri_scheme_request_get_uri(request));
  g_object_ref(request);
  diagram_pool().post([request, path = std::move(path)] {
    static const std::filesystem::path folder = [] {
      auto exe = paths::current_exe();
      return exe ? exe->parent_path() : std::filesystem::path();
    }();
    auto response = std::make_shared<diagram_editor::DiagramResponse>(
        diagram_editor::serve_diagram_request(diagram_editor::drawio_archive(folder), path));
    Shell::on_main([request, response] {
      finish(request, *response);
      g_object_unref(request);
    });
  });
}

}  // namespace

void register_diagram_scheme(WebKitWebContext* context) {
  const std::string scheme(config::kDiagramScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_diagram, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // The editor's and the renderer's frames have opaque origins and fetch its files.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace penrik::platform
