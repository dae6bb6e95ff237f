#pragma once
// Picture files for recognition: the format told by the first bytes (else by the
// extension), decoded to 8-bit RGBA. A picture that declares more than 100
// megapixels is refused before any pixel memory is taken.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace penrik::ocr {

enum class PictureFormat { Png, Jpeg, Gif, Webp, Bmp, Unknown };

inline constexpr std::uint64_t kMaxPicturePixels = 100'000'000;

struct RgbaPicture {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> rgba;  // four bytes a pixel, rows without gaps
};

PictureFormat format_from_bytes(std::span<const std::uint8_t> head);
PictureFormat format_from_extension(std::string_view path);

// The error is the decoder's text.
Result<RgbaPicture> decode_picture(std::span<const std::uint8_t> bytes, PictureFormat format);

}  // namespace penrik::ocr
