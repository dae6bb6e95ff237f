#pragma once
// Large answers cross the bridge packed. In this engine every road between the page
// and the native side costs about the same per megabyte carried, whatever it is, so
// the bytes themselves are the cost; listings and note text are JSON that packs to a
// fraction of its size. A large answer is gzip-packed here, on all cores, and the page
// unpacks it with the engine's own DecompressionStream (which checks the stream's CRC
// and length, so a cut or damaged body is refused there, never read as a shorter
// value). Only a posted call's answer is packed: a message's reply carries text
// only, and its large answers cross as that text (bridge_wire.h).
#include <cstddef>
#include <string>
#include <string_view>

namespace penrik::platform {

// Answers whose JSON text is this long or longer are packed. Below it, the page's
// second fetch and the packing would cost about what the smaller body saves.
inline constexpr std::size_t kPackFrom = 256 * 1024;

// `text` as one gzip member (level 1, pieces packed in parallel and joined).
std::string gzip_pack(std::string_view text);

}  // namespace penrik::platform
