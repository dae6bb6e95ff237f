// The picture buffer's operations: flattening, scaling, cropping.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ocr/paddle.h"

namespace penrik::ocr {

namespace {

std::size_t byte_count(std::uint64_t w, std::uint64_t h) {
  // Dividing instead of multiplying keeps the test itself from overflowing. A zero width skips the
  // division and gives a count of 0.
  if (w != 0 && h > static_cast<std::uint64_t>(INT64_MAX) / 3 / w) {
    throw std::logic_error("picture size out of range");
  }
  return static_cast<std::size_t>(w * h * 3);
}

void check_rect(const RgbImage& src, TextRect r) {
  // The signs are tested first, because a negative value cast to unsigned would turn huge. The
  // sums are taken in 64 bits, where two 32-bit values can't overflow.
  if (r.x < 0 || r.y < 0 || r.w < 1 || r.h < 1 ||
      static_cast<std::uint64_t>(r.x) + static_cast<std::uint64_t>(r.w) > src.width ||
      static_cast<std::uint64_t>(r.y) + static_cast<std::uint64_t>(r.h) > src.height) {
    throw std::logic_error("rectangle outside the picture");
  }
}

}  // namespace

RgbImage flatten_over_white(std::uint64_t width, std::uint64_t height,
                            std::span<const std::uint8_t> rgba) {
  RgbImage out{std::vector<std::uint8_t>(byte_count(width, height)), width, height};
  const std::size_t pixels = out.bytes.size() / 3;
  if (rgba.size() < pixels * 4) throw std::logic_error("RGBA data shorter than the picture");
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &rgba[i * 4];
    std::uint8_t* o = &out.bytes[i * 3];
    const unsigned a = p[3];
    for (int c = 0; c < 3; ++c) {
      // Reading p[2 - c] reverses red, green, blue into blue, green, red.
      const unsigned v = p[2 - c];
      // Mixes with white in whole numbers, rounding down: v = 100 with a = 128 gives (12800 +
      // 32385) / 255 = 177. Full opacity would give v by the same formula, so it skips the
      // division.
      o[c] = a == 255 ? static_cast<std::uint8_t>(v)
                      : static_cast<std::uint8_t>((v * a + 255 * (255 - a)) / 255);
    }
  }
  return out;
}

RgbImage resize_bilinear(const RgbImage& src, std::uint64_t width, std::uint64_t height) {
  // Comes before the check for empty pictures, so an empty picture resized to its own size is
  // returned as it is.
  if (width == src.width && height == src.height) return src;
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0) {
    throw std::logic_error("resize of an empty picture");
  }
  RgbImage out{std::vector<std::uint8_t>(byte_count(width, height)), width, height};
  struct Sample {
    std::size_t i0, i1;
    double f;
  };
  auto samples = [](std::uint64_t from, std::uint64_t to) {
    std::vector<Sample> s(to);
    const double scale = static_cast<double>(from) / static_cast<double>(to);
    const double last = static_cast<double>(from - 1);
    for (std::uint64_t i = 0; i < to; ++i) {
      // Lines up pixel centres, not corners. Going from 4 pixels to 2 the scale is 2, so output 0
      // reads position 0.5 and output 1 reads 2.5. Enlarging can land outside the picture (2 to 4
      // starts at -0.25), hence the clamp on the next line.
      double v = (static_cast<double>(i) + 0.5) * scale - 0.5;
      v = std::min(std::max(v, 0.0), last);
      const auto i0 = static_cast<std::size_t>(v);
      // At the last pixel both indices are the same, so the blend never reads past the row or
      // column.
      s[i] = {i0, std::min<std::size_t>(i0 + 1, from - 1), v - static_cast<double>(i0)};
    }
    return s;
  };
  const auto cols = samples(src.width, width);
  const auto rows = samples(src.height, height);
  const std::size_t stride = src.width * 3;
  std::uint8_t* o = out.bytes.data();
  for (const Sample& r : rows) {
    const std::uint8_t* top = &src.bytes[r.i0 * stride];
    const std::uint8_t* bottom = &src.bytes[r.i1 * stride];
    for (const Sample& c : cols) {
      for (std::size_t ch = 0; ch < 3; ++ch) {
        const double tl = top[c.i0 * 3 + ch], tr = top[c.i1 * 3 + ch];
        const double bl = bottom[c.i0 * 3 + ch], br = bottom[c.i1 * 3 + ch];
        const double t = tl * (1 - c.f) + tr * c.f;
        const double b = bl * (1 - c.f) + br * c.f;
        // Rounds to the nearest whole number, halves to the even one in the default rounding mode.
        const double v = std::nearbyint(t * (1 - r.f) + b * r.f);
        *o++ = static_cast<std::uint8_t>(std::min(std::max(v, 0.0), 255.0));
      }
    }
  }
  return out;
}

RgbImage crop_rect(const RgbImage& src, TextRect r) {
  check_rect(src, r);
  RgbImage out{std::vector<std::uint8_t>(byte_count(r.w, r.h)), static_cast<std::uint64_t>(r.w),
               static_cast<std::uint64_t>(r.h)};
  const std::size_t row = static_cast<std::size_t>(r.w) * 3;
  for (std::int32_t i = 0; i < r.h; ++i) {
    // Rows have no gaps, so one offset and a straight copy per row are enough. The check above has
    // already kept the offset inside the source.
    const std::size_t from = ((static_cast<std::size_t>(r.y) + i) * src.width + r.x) * 3;
    std::copy_n(src.bytes.begin() + from, row, out.bytes.begin() + i * row);
  }
  return out;
}

RgbImage crop_box(const RgbImage& src, TextRect r) {
  RgbImage c = crop_rect(src, r);
  // A box is turned once its height reaches one and a half times its width: 10 × 14 stays as it
  // is, 10 × 15 is turned.
  if (static_cast<double>(r.w) * 1.5 > static_cast<double>(r.h)) return c;
  // A tall box (vertical text): turn it a quarter counter-clockwise.
  RgbImage out{std::vector<std::uint8_t>(c.bytes.size()), c.height, c.width};
  for (std::uint64_t i = 0; i < c.height; ++i) {
    for (std::uint64_t j = 0; j < c.width; ++j) {
      const std::size_t from = (i * c.width + j) * 3;
      // Source column j becomes row width - 1 - j and source row i becomes column i. In a crop 2
      // wide and 3 high, the top right pixel moves to the top left and the bottom left one to the
      // bottom right.
      const std::size_t to = ((c.width - 1 - j) * out.width + i) * 3;
      std::copy_n(c.bytes.begin() + from, 3, out.bytes.begin() + to);
    }
  }
  return out;
}

}  // namespace penrik::ocr
