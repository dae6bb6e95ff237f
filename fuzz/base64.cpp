// The strict base64 reader every byte payload of the page goes through: it decodes
// exactly the texts the writer makes, and refuses the rest whole, naming the fault.
#include <variant>

#include "crypto/base64.h"
#include "files/base64.h"
#include "fuzz_support.h"
#include "lib/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  auto decoded = penrik::files::base64_decode(text);
  if (auto* bytes = std::get_if<std::string>(&decoded)) {
    // Strict: the only text of these bytes.
    FUZZ_CHECK(penrik::crypto::base64_encode(*bytes) == text);
  } else {
    const auto& fault = std::get<penrik::files::Base64Fault>(decoded);
    FUZZ_CHECK(!fault.description.empty() && penrik::text::is_valid_utf8(fault.description));
  }

  // Any bytes written are read back.
  auto again = penrik::files::base64_decode(penrik::crypto::base64_encode(text));
  FUZZ_CHECK(std::holds_alternative<std::string>(again) && std::get<std::string>(again) == text);
  return 0;
}
