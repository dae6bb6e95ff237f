/*
 * Decodes PNG, JPEG, GIF, WebP and BMP data held in memory into tightly packed RGBA, four bytes
 * per pixel. A format comes from the leading bytes or from a path's extension, and decode_picture
 * uses it to choose the decoder. Each decoder reads the dimensions first, has check_size approve
 * them, and only then allocates and fills the pixels. Library errors come back as Error texts, and
 * the handles and buffers the libraries give out are released before returning.
 */
#include "ocr/decode.h"

#include <gif_lib.h>
#include <png.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "lib/text.h"

namespace penrik::ocr {

namespace {

// Called with the dimensions a file claims, before memory is set aside for its pixels. A negative
// int from a library turns into a huge unsigned number here and is refused as too large.
Result<void> check_size(std::uint64_t w, std::uint64_t h) {
  if (w == 0 || h == 0) return Error{"the picture has no pixels"};
  // Each side is compared alone first so that the product can't wrap: 2^32 × 2^32 would come out
  // as 0 in 64 bits and pass.
  if (w > kMaxPicturePixels || h > kMaxPicturePixels || w * h > kMaxPicturePixels) {
    return Error{fmt::format("the picture is {} × {} pixels, more than 100 megapixels", w, h)};
  }
  return {};
}

Result<RgbaPicture> decode_png(std::span<const std::uint8_t> bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  // Deep pictures without colour-space chunks hold sRGB values, like every other
  // picture here; libpng would take them for linear light and brighten them.
  img.flags = PNG_IMAGE_FLAG_16BIT_sRGB;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    return Error{img.message};
  }
  // After a successful begin, img owns libpng's read state, so leaving before the finish call
  // means freeing it by hand.
  if (auto ok = check_size(img.width, img.height); !ok) {
    png_image_free(&img);
    return ok.error();
  }
  img.format = PNG_FORMAT_RGBA;
  // The begin call resets the struct, flags included, so the flag has to be set again before the
  // pixels are read.
  img.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  // PNG_IMAGE_SIZE works from img.format, so the format must be set before this. A 3 × 2 picture
  // in RGBA takes 24 bytes.
  RgbaPicture out{img.width, img.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(img))};
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string why = img.message;
    png_image_free(&img);
    return Error{why};
  }
  return out;
}

Result<RgbaPicture> decode_jpeg(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return Error{tjGetErrorStr2(nullptr)};
  int w = 0, h = 0, sub = 0, space = 0;
  // The cast only fits the library's older signature; the input is not written to.
  auto* data = const_cast<unsigned char*>(bytes.data());
  const auto len = static_cast<unsigned long>(bytes.size());
  if (tjDecompressHeader3(tj.get(), data, len, &w, &h, &sub, &space) != 0) {
    return Error{tjGetErrorStr2(tj.get())};
  }
  if (auto ok = check_size(w, h); !ok) return ok.error();
  RgbaPicture out{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                  std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  // Only a fatal error counts. A warning, such as for data that ends early, also returns nonzero,
  // but the pixels decoded so far are kept. The pitch of 0 means rows without padding, matching
  // the buffer.
  if (tjDecompress2(tj.get(), data, len, out.rgba.data(), w, 0, h, TJPF_RGBA, 0) != 0 &&
      tjGetErrorCode(tj.get()) == TJERR_FATAL) {
    return Error{tjGetErrorStr2(tj.get())};
  }
  return out;
}

// The read position that giflib's callback advances; at stays within bytes.
struct GifSource {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Copies at most what is left: with 10 bytes, at = 8 and n = 5 it copies 2 and returns 2. The
// short count tells giflib that the input has ended.
int gif_read(GifFileType* gif, GifByteType* buf, int n) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(n, src->bytes.size() - src->at);
  std::memcpy(buf, src->bytes.data() + src->at, take);
  src->at += take;
  return static_cast<int>(take);
}

// The first frame only, placed on the picture's logical screen (transparent
// where the frame does not reach).
Result<RgbaPicture> decode_gif(std::span<const std::uint8_t> bytes) {
  // giflib keeps a pointer to src and reads through it, so src must live as long as the handle.
  GifSource src{bytes};
  int err = 0;
  GifFileType* raw = DGifOpen(&src, gif_read, &err);
  if (raw == nullptr) return Error{GifErrorString(err)};
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(raw, [](GifFileType* g) {
    int e = 0;
    DGifCloseFile(g, &e);
  });
  auto gif_error = [&] {
    // GifErrorString gives null for a code it does not know, hence the fallback text.
    const char* s = GifErrorString(gif->Error);
    return Error{s != nullptr ? s : "damaged GIF data"};
  };
  if (auto ok = check_size(gif->SWidth, gif->SHeight); !ok) return ok.error();
  // The transparent colour's index, or -1 for none, which no pixel index can equal. It is set by
  // the graphics extension that comes ahead of the frame; a later one replaces it.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return gif_error();
    if (type == TERMINATE_RECORD_TYPE) return Error{"the GIF holds no picture"};
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return gif_error();
      // ext[0] is the block's length and its data starts at ext[1]: the lowest bit there says
      // whether a transparent index is given, and ext[4] holds that index.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      // An extension is a chain of blocks ending in null. All of them must be read before the next
      // record can be.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return gif_error();
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gif_error();
    const GifImageDesc& d = gif->Image;
    // A frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    if (map == nullptr) return Error{"the GIF has no colour table"};
    if (d.Width <= 0 || d.Height <= 0) return Error{"the GIF frame has no pixels"};
    // The frame has its own size, which may exceed the screen's, and sets the length of the line
    // buffer and the row list.
    if (auto ok = check_size(d.Width, d.Height); !ok) return ok.error();
    const std::uint64_t sw = gif->SWidth, sh = gif->SHeight;
    RgbaPicture out{sw, sh, std::vector<std::uint8_t>(sw * sh * 4, 0)};
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    std::vector<int> rows;
    if (d.Interlace) {
      // Interlaced rows are stored in four passes. For a height of 10 the order is 0, 8, then 4,
      // then 2, 6, then 1, 3, 5, 7, 9.
      for (int pass = 0; pass < 4; ++pass) {
        static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int r = start[pass]; r < d.Height; r += step[pass]) rows.push_back(r);
      }
    } else {
      for (int r = 0; r < d.Height; ++r) rows.push_back(r);
    }
    for (int r : rows) {
      // Each line is read even when it falls outside the screen, because giflib hands them out in
      // sequence and skipping one would shift the rest.
      if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return gif_error();
      const std::int64_t y = static_cast<std::int64_t>(d.Top) + r;
      if (y < 0 || static_cast<std::uint64_t>(y) >= sh) continue;
      for (int c = 0; c < d.Width; ++c) {
        const std::int64_t x = static_cast<std::int64_t>(d.Left) + c;
        if (x < 0 || static_cast<std::uint64_t>(x) >= sw) continue;
        const int index = line[c];
        // Transparent pixels and indexes beyond the table keep the buffer's zeros, which is full
        // transparency.
        if (index == transparent || index >= map->ColorCount) continue;
        // On a screen 10 wide, x = 3 and y = 2 land at byte (2 × 10 + 3) × 4 = 92. Both were
        // checked against the screen above, so the offset stays inside the buffer.
        std::uint8_t* px = &out.rgba[(y * sw + x) * 4];
        px[0] = map->Colors[index].Red;
        px[1] = map->Colors[index].Green;
        px[2] = map->Colors[index].Blue;
        px[3] = 255;
      }
    }
    return out;
  }
}

Result<RgbaPicture> decode_webp(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0;
  // Reads only the header, so the size can be refused before the full decode allocates its memory.
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return Error{"damaged WebP data"};
  if (auto ok = check_size(w, h); !ok) return ok.error();
  std::unique_ptr<std::uint8_t, void (*)(void*)> px(
      WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h), WebPFree);
  if (!px) return Error{"damaged WebP data"};
  const std::size_t n = static_cast<std::size_t>(w) * h * 4;
  // The pixels are copied because the library's buffer is released by WebPFree on return.
  return RgbaPicture{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                     std::vector<std::uint8_t>(px.get(), px.get() + n)};
}

Result<RgbaPicture> decode_bmp(std::span<const std::uint8_t> bytes) {
  // stb_image takes the length as an int, so a larger size would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return Error{"the BMP file is too large"};
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(bytes.data(), len, &w, &h, &comp)) {
    return Error{stbi_failure_reason()};
  }
  if (auto ok = check_size(w, h); !ok) return ok.error();
  // The 4 asks for RGBA whatever the file holds; comp still reports the file's own channel count,
  // which is not used.
  std::unique_ptr<std::uint8_t, void (*)(void*)> px(
      stbi_load_from_memory(bytes.data(), len, &w, &h, &comp, 4), stbi_image_free);
  if (!px) return Error{stbi_failure_reason()};
  const std::size_t n = static_cast<std::size_t>(w) * h * 4;
  return RgbaPicture{static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h),
                     std::vector<std::uint8_t>(px.get(), px.get() + n)};
}

// Whether sig stands at offset at. Data too short for it is no match: "WEBP" at 8 needs 12 bytes.
bool starts(std::span<const std::uint8_t> b, std::string_view sig, std::size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  return std::memcmp(b.data() + at, sig.data(), sig.size()) == 0;
}

}  // namespace

PictureFormat format_from_bytes(std::span<const std::uint8_t> head) {
  if (starts(head, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (starts(head, "\xff\xd8\xff")) return PictureFormat::Jpeg;
  if (starts(head, "GIF87a") || starts(head, "GIF89a")) return PictureFormat::Gif;
  // RIFF is a container shared with other formats, and its bytes 4 to 7 hold a size, so the name
  // at 8 has to match too.
  if (starts(head, "RIFF") && starts(head, "WEBP", 8)) return PictureFormat::Webp;
  if (starts(head, "BM")) return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

PictureFormat format_from_extension(std::string_view path) {
  // The folder part is cut off first, so a dot in a folder name is not taken for an extension:
  // "a.png/scan" gives Unknown. A name ending in a dot has an empty extension and also gives
  // Unknown.
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return PictureFormat::Unknown;
  const std::string ext = text::to_lower(name.substr(dot + 1));
  if (ext == "png") return PictureFormat::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return PictureFormat::Jpeg;
  if (ext == "gif") return PictureFormat::Gif;
  if (ext == "webp") return PictureFormat::Webp;
  if (ext == "bmp" || ext == "dib") return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

// Trusts the given format and does not look at the bytes to confirm it; data of another kind is
// left for the chosen library to judge.
Result<RgbaPicture> decode_picture(std::span<const std::uint8_t> bytes, PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return decode_png(bytes);
    case PictureFormat::Jpeg:
      return decode_jpeg(bytes);
    case PictureFormat::Gif:
      return decode_gif(bytes);
    case PictureFormat::Webp:
      return decode_webp(bytes);
    case PictureFormat::Bmp:
      return decode_bmp(bytes);
    case PictureFormat::Unknown:
      break;
  }
  return Error{"the picture's format is not supported"};
}

}  // namespace penrik::ocr
