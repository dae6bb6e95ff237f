// Picture headers before any pixel memory is taken: the format told from the first
// bytes, then the size each decoder reads from its header, held to the pixel cap.
// A picture that decodes has the size it reports, within the cap, and exactly four
// bytes a pixel. Seeds include headers that declare far more than the cap.
#include <span>

#include "fuzz_support.h"
#include "ocr/decode.h"
#include "ocr/mod.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::ocr;
  const std::span<const std::uint8_t> bytes(data, size);

  const std::string ext = picture_extension(bytes);
  const PictureFormat format = format_from_bytes(bytes);
  // The command's own test and the decoder's agree on what is a picture at all.
  if (format != PictureFormat::Unknown) FUZZ_CHECK(!ext.empty());
  if (!ext.empty()) FUZZ_CHECK(format_from_extension("picture." + ext) != PictureFormat::Unknown);

  if (auto picture = decode_picture(bytes, format)) {
    FUZZ_CHECK(picture->width > 0 && picture->height > 0);
    FUZZ_CHECK(picture->width * picture->height <= kMaxPicturePixels);
    FUZZ_CHECK(picture->rgba.size() == picture->width * picture->height * 4);
  }
  return 0;
}
