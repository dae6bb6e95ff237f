// The decoders behind text recognition, each fed bytes of any kind: a file reaches
// them by its extension when its first bytes name no format, so a PNG decoder meets
// JPEG data and worse. The first byte picks the decoder; the rest is the file.
#include <span>

#include "fuzz_support.h"
#include "ocr/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::ocr;
  if (size == 0) return 0;
  static constexpr PictureFormat kFormats[] = {PictureFormat::Png, PictureFormat::Jpeg,
                                               PictureFormat::Gif, PictureFormat::Webp,
                                               PictureFormat::Bmp};
  const PictureFormat format = kFormats[data[0] % std::size(kFormats)];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (auto picture = decode_picture(bytes, format)) {
    FUZZ_CHECK(picture->width * picture->height <= kMaxPicturePixels);
    FUZZ_CHECK(picture->rgba.size() == picture->width * picture->height * 4);
  } else {
    FUZZ_CHECK(!picture.error().message.empty());
  }
  return 0;
}
