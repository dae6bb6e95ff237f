/*
 * Saves text in an order that keeps a rival version recoverable. Under one lock it reads the file,
 * compares it with the expected and the new text, writes a conflict copy if it matches neither,
 * and only then replaces the file. The copy's name is the only news the caller gets of a conflict.
 */
#include "files/checked_save.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "files/fs_ops.h"
#include "files/local_write_lock.h"
#include "lib/conflict_text.h"
#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "lib/text.h"

namespace penrik::files {

namespace {

std::int64_t now_seconds() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  return s > 0 ? s : 0;
}

}  // namespace

Result<std::optional<std::string>> guarded_save(const std::string& path, const std::string& content,
                                                const std::string& expect,
                                                const std::string& device) {
  LocalWriteLock hold;
  std::optional<std::string> kept;

  auto name = last_name(path);
  auto read = read_file(path);
  const std::string disk = read ? std::move(*read) : std::string();
  if (read && name && text::is_valid_utf8(*name) && !disk.empty()) {
    const std::string disk_text = text::to_valid_utf8(disk);
    // The cleaned-up text serves the comparison only; the copy below is made from the raw bytes.
    // Differences in CRLF alone don't count as a conflict.
    if (!same_text_ignoring_crlf(disk_text, expect) &&
        !same_text_ignoring_crlf(disk_text, content)) {
      const std::string folder = parent_part(path).value_or(std::string());
      const std::string who = !text::trim(device).empty() ? device : std::string("device");
      const std::int64_t seconds = now_seconds();
      // The copy appears whole or not at all, under a name nobody else took: a name
      // taken meanwhile by another writer is skipped, never overwritten.
      std::string copy_name, copy_path;
      const std::string tag = fmt::format("{} {}", who, seconds);
      // The seconds are read once, so later tries vary only by k. The lstat skips names already
      // taken, and EEXIST catches one taken between that check and the creation.
      for (std::uint64_t k = 0;; ++k) {
        copy_name = conflict_copy_name(*name, k == 0 ? tag : parse_tag_number(tag, k));
        copy_path = folder.empty() ? copy_name : join(folder, copy_name);
        struct stat st {};
        if (::lstat(copy_path.c_str(), &st) == 0) continue;
        auto made = create_file_whole(copy_path, disk);
        if (made) break;
        if (made.error().os_code != EEXIST) return made.error();
      }
      kept = copy_name;
    }
  }
  // Must come after the copy: if the copy fails, the function has already returned and the file
  // still holds the other text.
  if (auto err = write_file_atomic(path, content); !err) return err.error();
  return kept;
}

}  // namespace penrik::files
