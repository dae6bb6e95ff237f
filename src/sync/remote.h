#pragma once
// One side of a sync run: the Knowledge Base folder, a sync folder or a Drive
// folder, reached only through these operations by relative path ("/" between
// names, no leading "/").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace penrik::sync {

struct RemoteFile {
  std::string path;
  std::string hash;  // md5_hex of the content
  std::uint64_t mtime_ms = 0;
  std::uint64_t size = 0;
  bool operator==(const RemoteFile&) const = default;
};

// A side's listing, with the warnings about what it had to leave out.
struct Listing {
  std::vector<RemoteFile> files;
  std::vector<std::string> warnings;
};

// A lock file as the side returns it.
struct LockFile {
  std::string name;  // what remove_lock takes
  std::string text;  // invalid UTF-8 replaced
  std::uint64_t mtime_ms = 0;
};

// Answers of unchanged_since_token.
inline constexpr std::uint8_t kTokenChanged = 0;
inline constexpr std::uint8_t kTokenUnchanged = 1;
inline constexpr std::uint8_t kTokenUnknown = 2;

class SyncRemote {
 public:
  virtual ~SyncRemote() = default;
  // Every file under the root whose path has no name beginning with "." or ending
  // with ".part".
  virtual Result<Listing> list_files() = 0;
  // read_file and write_file may be called from several threads at once.
  virtual Result<std::string> read_file(const std::string& rel) = 0;
  virtual Result<void> write_file(const std::string& rel, std::string_view bytes) = 0;
  // A file already gone counts as removed.
  virtual Result<void> remove_file(const std::string& rel) = 0;
  // Nothing when the file does not exist; an error only for other failures.
  virtual Result<std::optional<std::string>> read_file_if_exists(const std::string& rel) = 0;
  virtual std::uint8_t unchanged_since_token() = 0;
  virtual std::optional<std::string> fetch_change_token() = 0;
  virtual void save_change_token(const std::string& token) = 0;
  virtual std::optional<std::string> remote_identity() = 0;
  virtual std::optional<std::uint64_t> modified_ms(const std::string& rel) = 0;
  virtual Result<std::vector<LockFile>> read_locks() = 0;
  virtual Result<void> write_lock(const std::string& line) = 0;
  virtual Result<void> remove_lock(const std::string& name) = 0;
};

// The one error of a relative path that would leave the root.
inline constexpr std::string_view kPathEscapedRoot = "path escaped root";

// A relative path every side accepts: not empty, no leading "/", no NUL, and no
// empty, "." or ".." segment. Whatever a listing or a remote file named, nothing
// outside the root is read, written or removed.
Result<void> check_relative_path(std::string_view rel);

}  // namespace penrik::sync
