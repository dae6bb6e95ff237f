/*
 * Scans a print page for marks, each followed by a decimal number that indexes the picture list,
 * and copies the page to a descriptor with each picture in its mark's place. The check and the
 * write share one scanner, so both find the same marks. The check has to come first, since the
 * write may already have sent pieces out when it meets a bad number. A write error stays in the
 * piece writer and surfaces only when the writing is finished.
 */
#include "pdf_export/print_pictures.h"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

#include "crypto/base64.h"
#include "lib/fd_io.h"
#include "lib/file_read.h"
#include "lib/text.h"
#include "lib/write_point.h"

namespace penrik::pdf_export {

namespace {

// Output gathered before each write: large enough for few system calls, small
// beside a page of many pictures.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
// Picture bytes encoded at a time; a multiple of 3, so that no piece but the last pads.
constexpr std::size_t kEncodeBytes = 3 * (std::size_t{1} << 16);

struct Mark {
  std::size_t at;     // where the mark begins
  std::size_t end;    // just past its number
  std::size_t index;  // the number; the count or more when there is none or it is too large
};

std::optional<Mark> next_mark(std::string_view html, std::string_view mark, std::size_t from,
                              std::size_t count) {
  const auto at = html.find(mark, from);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + mark.size();
  std::size_t index = 0;
  // Reading stops once the number passes the count, so it cannot overflow: with 3 pictures, "1234"
  // stops at 12, which is already out of range.
  while (end < html.size() && std::isdigit(static_cast<unsigned char>(html[end])) && index <= count) {
    index = index * 10 + static_cast<std::size_t>(html[end] - '0');
    ++end;
  }
  // No digit followed the mark; the count itself is an index no picture has, so callers refuse it.
  if (end == at + mark.size()) index = count;
  return Mark{at, end, index};
}

// Collects output and writes it in pieces; the first failed write is kept and ends
// the writing.
class PieceWriter {
 public:
  explicit PieceWriter(int fd) : fd_(fd) { buffer_.reserve(kPieceBytes); }
  void put(std::string_view bytes) {
    while (err_ == 0 && !bytes.empty()) {
      // There is room for at least one byte here, because a buffer that fills up is flushed at the
      // end of the round.
      const std::size_t room = kPieceBytes - buffer_.size();
      const std::size_t n = std::min(room, bytes.size());
      buffer_.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
      if (buffer_.size() == kPieceBytes) flush();
    }
  }
  int finish() {
    flush();
    return err_;
  }

 private:
  void flush() {
    if (err_ != 0 || buffer_.empty()) return;
    write_point();
    err_ = write_all_fd(fd_, buffer_);
    buffer_.clear();
  }
  int fd_;
  int err_ = 0;
  std::string buffer_;
};

void put_picture(PieceWriter& out, const PagePicture& p) {
  // A relative path is never opened; like a file that cannot be read, it leads to the fallback.
  auto bytes = p.path.starts_with('/') ? read_file(p.path, kMaxPictureBytes)
                                       : Result<std::string>(Error{"not absolute"});
  if (!bytes) {
    out.put(p.fallback);
    return;
  }
  out.put("data:");
  out.put(picture_media_type(p.path));
  out.put(";base64,");
  const std::string_view all = *bytes;
  for (std::size_t i = 0; i < all.size(); i += kEncodeBytes) {
    out.put(crypto::base64_encode(all.substr(i, kEncodeBytes)));
  }
}

}  // namespace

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
  // A leading dot marks a hidden file, not an extension: ".png" gets the general type, "a.PNG"
  // gets image/png.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string ext = text::ascii_lower(name.substr(dot + 1));
  if (ext == "tif") ext = "tiff";
  for (const auto& [known, type] : kTypes) {
    if (ext == known) return std::string(type);
  }
  return "application/octet-stream";
}

Result<void> check_page_pictures(std::string_view html, std::string_view mark, std::size_t count) {
  // Without pictures the mark stays empty, and a search for an empty mark would match at every
  // position.
  if (mark.empty()) return {};
  for (auto m = next_mark(html, mark, 0, count); m; m = next_mark(html, mark, m->end, count)) {
    if (m->index >= count) return Error{"The print page names a picture it did not send."};
  }
  return {};
}

int write_page_pictures(int fd, std::string_view html, std::string_view mark,
                        const std::vector<PagePicture>& pictures) {
  PieceWriter out(fd);
  std::size_t from = 0;
  if (!pictures.empty() && !mark.empty()) {
    for (auto m = next_mark(html, mark, 0, pictures.size()); m;
         m = next_mark(html, mark, m->end, pictures.size())) {
      if (m->index >= pictures.size()) return EINVAL;
      out.put(html.substr(from, m->at - from));
      put_picture(out, pictures[m->index]);
      from = m->end;
    }
  }
  // The text after the last mark; with no pictures `from` is still 0 and the whole page goes out
  // unchanged.
  out.put(html.substr(from));
  return out.finish();
}

}  // namespace penrik::pdf_export
