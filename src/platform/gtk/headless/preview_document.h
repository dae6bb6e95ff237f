#pragma once
// The HTML preview's own document: a small loader that takes the previewed page from
// the program's page by message and writes it in, under a policy of its own. The
// page's policy would silence the preview's inline scripts; this one lets them run but
// keeps the program's schemes (its page and its local files) out of reach.
#include <string_view>

namespace penrik::platform {

// The loader document every preview-scheme address answers with.
std::string_view preview_loader_html();

// The content security policy of the preview document (also sandboxed: no origin).
std::string_view preview_content_security_policy();

// Whether a pop-up a preview asks for may go to the system browser: http(s) only.
bool preview_popup_allowed(std::string_view uri);

}  // namespace penrik::platform
