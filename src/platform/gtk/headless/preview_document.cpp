#include "platform/gtk/headless/preview_document.h"

namespace penrik::platform {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view preview_loader_html() {
  // The page is taken only from the window that holds this frame, once; writing it
  // replaces the loader and its listener.
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>"
         "(function(){function take(e){var m=e.data;"
         "if(e.source!==window.parent||!m||typeof m!=='object'||m.type!=='penrik-preview-doc'||"
         "typeof m.html!=='string')return;"
         "removeEventListener('message',take);document.open();document.write(m.html);document.close();}"
         "addEventListener('message',take);"
         "parent.postMessage({type:'penrik-preview-loader'},'*');})();"
         "</script></body></html>";
}

std::string_view preview_content_security_policy() {
  // Outside content: its own inline and web scripts run; nothing of the program's
  // schemes may load (no 'self', no penrik-asset:, no penrik-app:).
  return "default-src 'none'; "
         "script-src 'unsafe-inline' 'unsafe-eval' http: https: data: blob:; "
         "style-src 'unsafe-inline' http: https: data:; "
         "img-src http: https: data: blob:; media-src http: https: data: blob:; "
         "font-src http: https: data:; connect-src http: https:; "
         "frame-src http: https: data: blob:; worker-src blob:; "
         "object-src 'none'; base-uri 'none'; form-action http: https:; "
         "sandbox allow-scripts allow-popups allow-modals allow-forms";
}

bool preview_popup_allowed(std::string_view uri) {
  return starts_with(uri, "https://") || starts_with(uri, "http://");
}

}  // namespace penrik::platform
