#pragma once
// Small file helpers that several subsystems share and that must behave the same
// everywhere: the atomic write, conflict-copy names and the timestamp reader.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace penrik {

// The longest file name (one path component) the file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// Replaces the file's content through a hidden temporary file beside it
// (".{name}.{id}.part"), renamed over the target; falls back to a plain write.
// Answers the error of the last write it attempted.
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes);
// As above, with the content written by `fill` to the descriptor (0 or the errno);
// `fill` may run twice when the fallback follows a failed temporary file, and must
// then write the whole content again.
Result<void> write_file_atomic(const std::filesystem::path& target,
                               const std::function<int(int fd)>& fill);

// Creates a new file whole, in one visible step: the content is written and flushed
// under a temporary name beside it, which is then linked to `path`. The name never
// shows an empty or partial file, even when the program is killed meanwhile, and an
// existing file is never replaced: then the error is EEXIST. `fill` writes the
// content to the descriptor and answers 0 or the errno. Where the file system has
// no links, the file is created exclusively and filled in place.
Result<void> create_file_whole(const std::filesystem::path& path,
                               const std::function<int(int fd)>& fill, unsigned mode = 0666);
Result<void> create_file_whole(const std::filesystem::path& path, std::string_view bytes);

// "{folder}{stem} (conflict {tag}){ext}" for a relative path with "/" separators;
// the stem is shortened where the name would pass kMaxNameBytes.
std::string conflict_copy_name(std::string_view rel_path, std::string_view tag);

// A fresh hidden temporary name for a file called `name` (".{name}.{id}.part"),
// within the file system's 255-byte limit on a name: a long name is shortened on a
// character boundary, so even a name of 255 bytes still gets one.
std::string temp_name_for(const std::filesystem::path& name);

// Whether a name found in a folder is an atomic write's temporary file
// (".{name}.{id}.part"): listings leave such files out.
bool is_atomic_temp_name(std::string_view name);

// Milliseconds since 1970 of the first 19 characters of an RFC 3339 timestamp, read
// by position as UTC; nothing for short texts, bad fields and times before 1970.
std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text);

}  // namespace penrik
