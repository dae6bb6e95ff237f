#pragma once
// Forms of a large answer that the bridge no longer sends, kept so that the benchmarks
// can weigh them against the road it takes (a message reply's text, see
// platform/gtk/headless/bridge_wire.h): the JSON text gzip-packed, to be unpacked in the
// page by DecompressionStream, and the JSON text with every character beyond ASCII
// escaped, which the page turns into a string faster but which crossed slower.
#include <string>
#include <string_view>

namespace penrik::bench {

// `text` as one gzip member (level 1, pieces packed in parallel and joined).
std::string gzip_pack(std::string_view text);

// `json` with every character beyond ASCII written as a \u escape (two for one beyond the
// first plane, U+FFFD for a byte that is not UTF-8; a large text is escaped in pieces on
// all cores), and the share of its bytes that are beyond ASCII.
std::string ascii_escaped(std::string_view json);
double share_beyond_ascii(std::string_view text);

}  // namespace penrik::bench
