// The single-instance frame a second start sends: header, body length and the
// length-prefixed fields. A frame either decodes to a hand-over that encodes back to
// the same bytes, or is refused; the header reader agrees with the frame reader.
#include "fuzz_support.h"
#include "platform/gio/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::platform;
  const std::string_view frame = fuzz::as_text(data, size);

  const auto body = handover_body_size(frame.substr(0, kHandoverHeaderSize));
  const auto decoded = decode_handover(frame);
  if (decoded) {
    FUZZ_CHECK(body && kHandoverHeaderSize + *body == size);
    FUZZ_CHECK(encode_handover(*decoded) == frame);
  }
  if (body) FUZZ_CHECK(*body <= kHandoverMaxBody);

  // The same bytes read as a body under a header of their true length.
  std::string framed = "PNRK";
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  framed.append(frame);
  if (auto again = decode_handover(framed)) FUZZ_CHECK(encode_handover(*again) == framed);
  return 0;
}
