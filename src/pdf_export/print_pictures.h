#pragma once
// Note pictures filled into a print page from their files: the page names each
// picture by a mark and its number, and the export puts the file's bytes in its
// place as a data address, so that the pictures never pass through the page's
// script or cross the bridge as text. The filled page is written out piece by piece
// and never held whole.
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace penrik::pdf_export {

struct PagePicture {
  std::string path;      // the picture's file, absolute
  std::string fallback;  // written in its place when the file cannot be read
};

// The shortest mark taken: a short one could stand in the note's own text.
inline constexpr std::size_t kMinPictureMark = 16;
// The largest picture file filled in; a larger one keeps its fallback.
inline constexpr std::size_t kMaxPictureBytes = std::size_t{64} << 20;

// The media type of a picture file by its name's extension; application/octet-stream
// for any other.
std::string picture_media_type(std::string_view path);

// Error when `html` holds `mark` without a number after it, or with a number that
// `count` pictures do not reach.
Result<void> check_page_pictures(std::string_view html, std::string_view mark, std::size_t count);

// Writes `html` to `fd` with every `mark` followed by a picture's number replaced by
// that picture's data address ("data:{type};base64,..."), or by its fallback when its
// file cannot be read. At most one picture file and one piece of output are held at a
// time. The marks must have passed check_page_pictures. Answers 0 or the errno.
int write_page_pictures(int fd, std::string_view html, std::string_view mark,
                        const std::vector<PagePicture>& pictures);

}  // namespace penrik::pdf_export
