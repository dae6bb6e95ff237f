#include "pdf_export/print_pictures.h"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "crypto/base64.h"
#include "lib/file_read.h"

namespace penrik::pdf_export {

std::string picture_media_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes = {{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"jpe", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},
      {"ico", "image/vnd.microsoft.icon"},
      {"avif", "image/avif"},
      {"tiff", "image/tiff"},
  }};
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "tif") ext = "tiff";
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return std::string(type);
  }
  return "application/octet-stream";
}

Result<std::string> fill_page_pictures(std::string_view html, std::string_view mark,
                                       const std::vector<PagePicture>& pictures) {
  if (pictures.empty()) return std::string(html);
  // Each picture's text in the page, read on its first use.
  std::vector<std::optional<std::string>> filled(pictures.size());
  auto text_of = [&](std::size_t i) -> const std::string& {
    if (!filled[i]) {
      const PagePicture& p = pictures[i];
      auto bytes = p.path.starts_with('/') ? read_file(p.path, kMaxPictureBytes)
                                           : Result<std::string>(Error{"not absolute"});
      filled[i] = bytes ? "data:" + picture_media_type(p.path) + ";base64," + crypto::base64_encode(*bytes)
                        : p.fallback;
    }
    return *filled[i];
  };
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const auto at = html.find(mark, from);
    if (at == std::string_view::npos) break;
    std::size_t end = at + mark.size();
    std::size_t index = 0;
    while (end < html.size() && std::isdigit(static_cast<unsigned char>(html[end])) &&
           index <= pictures.size()) {
      index = index * 10 + static_cast<std::size_t>(html[end] - '0');
      ++end;
    }
    if (end == at + mark.size() || index >= pictures.size()) {
      return Error{"The print page names a picture it did not send."};
    }
    const std::string& text = text_of(index);
    if (out.empty()) out.reserve(html.size() + text.size() * pictures.size());
    out.append(html.substr(from, at - from));
    out.append(text);
    from = end;
  }
  out.append(html.substr(from));
  return out;
}

}  // namespace penrik::pdf_export
