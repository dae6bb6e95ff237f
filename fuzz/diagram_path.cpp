// The diagram editor scheme's addresses: the request path cut from the address and
// its percent-decoding into an archive entry name. A name that passes is valid
// UTF-8, relative, and has no empty, "." or ".." segment, no backslash and no NUL.
#include "diagram_editor/serve.h"
#include "fuzz_support.h"
#include "lib/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::diagram_editor;
  const std::string_view uri = fuzz::as_text(data, size);

  for (const std::string& path : {diagram_request_path(uri), std::string(uri)}) {
    auto name = normalize_diagram_path(path);
    if (!name) continue;
    FUZZ_CHECK(!name->empty() && penrik::text::is_valid_utf8(*name));
    FUZZ_CHECK(name->front() != '/' && name->find('\\') == std::string::npos);
    FUZZ_CHECK(name->find('\0') == std::string::npos);  // the archive reads C strings
    std::size_t start = 0;
    for (;;) {
      const auto slash = name->find('/', start);
      const std::string_view seg = std::string_view(*name).substr(
          start, slash == std::string::npos ? std::string::npos : slash - start);
      FUZZ_CHECK(!seg.empty() && seg != "." && seg != "..");
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    // Served without an archive: the editor's absence is reported, nothing else.
    (void)serve_diagram_request(nullptr, path);
  }
  return 0;
}
