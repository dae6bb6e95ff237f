#pragma once
// Reading archives with libzip, plus what libzip does not give: the entries' raw
// MS-DOS times (libzip turns them into local time) and the enclosed-path test.
#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/fd.h"
#include "backup/zip_writer.h"
#include "lib/error.h"

namespace penrik::backup {

inline constexpr std::string_view kNotABackup = "This is not a Penrik backup.";

class ZipArchive {
 public:
  ZipArchive() = default;
  std::uint64_t size() const;
  // The entry's name as stored, or nothing for an index out of range.
  std::optional<std::string> name(std::uint64_t index) const;
  std::optional<std::uint64_t> find(const std::string& name) const;
  // Whether the entry is a symbolic link by its Unix mode.
  bool is_link(std::uint64_t index) const;
  // Whether the entry can be opened for reading (not encrypted, a known method): the
  // reader's error when not.
  Result<void> check_open(std::uint64_t index) const;
  // Streams the entry's data (decompressed, CRC checked) to `write`.
  Result<void> copy(std::uint64_t index,
                    const std::function<Result<void>(std::string_view)>& write) const;
  Result<std::string> read_whole(std::uint64_t index) const;
  zip_t* raw() const { return z_.get(); }

  // Opens the archive over its own opening of `fd`.
  static Result<ZipArchive> over(int fd, bool not_a_backup_text);

 private:
  struct Close {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  std::unique_ptr<zip_t, Close> z_;
};

// The archive in a file: "This is not a Penrik backup." when it is no ZIP archive.
Result<ZipArchive> open_backup_zip(const std::string& path);

// The name as relative path components: none when it holds NUL, begins with a
// separator or a drive prefix, or climbs above its start ("/" and "\" both separate;
// "." is dropped and ".." takes back one component).
std::optional<std::vector<std::string>> enclosed_path(std::string_view name);

// The MS-DOS date and time of every entry in central-directory order, read from the
// archive itself.
Result<std::vector<DosStamp>> central_dos_stamps(int fd);

// Seconds since 1970 of a stamp read as UTC; nothing when a field is out of range.
std::optional<std::int64_t> dos_stamp_seconds(DosStamp s);

}  // namespace penrik::backup
