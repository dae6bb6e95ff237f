#pragma once
// Large answers cross the bridge packed. In this engine every road between the page
// and the native side costs about the same per megabyte carried, whatever it is, so
// the bytes themselves are the cost; listings and note text are JSON that packs to a
// fraction of its size. A large answer is gzip-packed here, on all cores, and the page
// unpacks it with the engine's own DecompressionStream (which checks the stream's CRC
// and length, so a cut or damaged body is refused there, never read as a shorter
// value).
//
// A call that came as a script message cannot take bytes in its reply (the other side
// receives an empty object), so its packed answer waits here under a ticket: the reply
// carries "z" + ticket, and the page fetches the bytes with one more posted call.
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace penrik::platform {

// Answers whose JSON text is this long or longer are packed. Below it, the page's
// second fetch and the packing would cost about what the smaller body saves.
inline constexpr std::size_t kPackFrom = 256 * 1024;

// `text` as one gzip member (level 1, pieces packed in parallel and joined).
std::string gzip_pack(std::string_view text);

// Packed answers waiting for the page to fetch them. Each ticket is taken once; an
// answer nobody fetches (its page was reloaded) is dropped after `keep`, or at once
// when the page goes away.
class PackedAnswers {
 public:
  explicit PackedAnswers(std::chrono::milliseconds keep = std::chrono::minutes(2)) : keep_(keep) {}
  std::string put(std::string bytes);
  std::optional<std::string> take(const std::string& ticket);
  void clear();
  std::size_t waiting() const;

 private:
  struct Entry {
    std::string bytes;
    std::chrono::steady_clock::time_point at;
  };
  const std::chrono::milliseconds keep_;
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
};

}  // namespace penrik::platform
