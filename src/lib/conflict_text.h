#pragma once
// Two small text operations shared by the checked save and the sync: telling two
// versions of a note apart, and numbering conflict tags.
#include <cstdint>
#include <string>
#include <string_view>

namespace penrik {

// True when the texts are equal once every CR LF pair is read as one LF; a lone CR
// stays as it is.
bool same_text_ignoring_crlf(std::string_view a, std::string_view b);

// A conflict tag ("{device} {seconds}") with its number raised by n: the text after
// the last blank, when it is an unsigned decimal (one optional "+") that fits in 64
// bits, becomes that number plus n; otherwise " {n}" is appended to the whole tag.
std::string parse_tag_number(std::string_view tag, std::uint64_t n);

}  // namespace penrik
