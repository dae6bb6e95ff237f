/*
 * Indexes the embedded files by key and unpacks one with Brotli on request.
 */
#include "platform/gtk/headless/page_files.h"

#include <brotli/decode.h>

namespace penrik::platform {

PageFiles::PageFiles(std::span<const PageFile> files) {
  by_key_.reserve(files.size());
  // The map points into the given array, which must outlive it. Of two files with the same key,
  // emplace keeps the first.
  for (const auto& f : files) by_key_.emplace(f.key, &f);
}

const PageFile* PageFiles::find(std::string_view key) const {
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

std::optional<std::string> unpack_page_file(const PageFile& f) {
  std::string out(f.size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written, so a stream shorter than
  // f.size is also turned down.
  std::size_t out_size = f.size;
  if (BrotliDecoderDecompress(f.compressed.size(), f.compressed.data(), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != f.size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace penrik::platform
