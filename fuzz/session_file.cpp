// The session file as the program reads it back at start: any bytes found in
// "session.json" either come back as the text the page stored, or as a clear error,
// and whatever comes back can be sent to the page. A session the page saves reads
// back unchanged.
#include <cstdlib>
#include <variant>

#include "app/session.h"
#include "fuzz_support.h"
#include "lib/file_helpers.h"
#include "lib/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  [[maybe_unused]] static const std::string home = [] {
    auto dir = (fuzz::scratch() / "data").string();
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    return dir;
  }();
  const std::string_view bytes = fuzz::as_text(data, size);
  auto where = penrik::app::session_file_path();
  FUZZ_CHECK(std::holds_alternative<std::filesystem::path>(where));
  const auto path = std::get<std::filesystem::path>(where);

  fuzz::write_scratch_file("incoming", bytes);
  std::filesystem::rename(fuzz::scratch() / "incoming", path);
  const penrik::Outcome read = penrik::app::read_session();
  if (read.ok()) {
    FUZZ_CHECK(read.json().is_string() && read.json().get<std::string>() == bytes);
    (void)read.json().dump();  // throws on text the page could not receive
  } else {
    FUZZ_CHECK(!penrik::text::is_valid_utf8(bytes));
  }

  // What the page saves comes back byte for byte.
  if (penrik::text::is_valid_utf8(bytes)) {
    const penrik::Outcome saved = penrik::app::write_session(std::string(bytes));
    FUZZ_CHECK(saved.ok());
    const penrik::Outcome again = penrik::app::read_session();
    FUZZ_CHECK(again.ok() && again.json().get<std::string>() == bytes);
  }
  return 0;
}
