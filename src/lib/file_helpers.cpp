#include "lib/file_helpers.h"

#include "lib/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "lib/text.h"
#include "lib/unique_id.h"
#include "lib/write_point.h"

namespace penrik {
namespace fs = std::filesystem;

namespace {

// A regular file with no write bit for anyone counts as read-only, for every user:
// the superuser's ability to write it anyway must not turn a protected note into an
// overwritten one.
bool is_read_only_file(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

// The direct route: create or truncate the target (following links) and write.
Result<void> write_plain(const fs::path& target, const std::function<int(int)>& fill) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && is_read_only_file(st)) return Error::os(EACCES);
  write_point();
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Error::os(errno);
  write_point();
  int err = fill(fd);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) return Error::os(err);
  return {};
}

// Makes the rename itself durable; a folder that cannot be synced costs nothing.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string temp_name_for(const fs::path& name) {
  const std::string id = new_unique_id();
  const std::string shown = text::to_valid_utf8(name.native());
  const std::size_t room = kMaxNameBytes - (id.size() + std::string_view("...part").size());
  return fmt::format(".{}.{}.part", text::cut_at_char_boundary(shown, room), id);
}

Result<void> write_file_atomic(const fs::path& target, std::string_view bytes) {
  return write_file_atomic(target, [bytes](int fd) { return write_all_fd(fd, bytes); });
}

Result<void> write_file_atomic(const fs::path& target, const std::function<int(int fd)>& fill) {
  struct stat link_st {};
  bool exists = ::lstat(target.c_str(), &link_st) == 0;
  // A link is written through, so the link itself stays in place.
  if (exists && S_ISLNK(link_st.st_mode)) return write_plain(target, fill);
  if (!target.has_filename()) return write_plain(target, fill);
  // Only a regular file is replaced by renaming; a device or a pipe is written to.
  if (exists && !S_ISREG(link_st.st_mode) && !S_ISDIR(link_st.st_mode)) {
    return write_plain(target, fill);
  }
  // Renaming over a read-only file would replace it silently; the file system
  // allows it, so refuse here, as a plain write to it is refused.
  if (exists && is_read_only_file(link_st)) return Error::os(EACCES);

  const fs::path folder = target.parent_path();
  const fs::path temp = folder / temp_name_for(target.filename());

  // The unique name is created exclusively, never through a planted link.
  write_point();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return write_plain(target, fill);
  write_point();
  int err = fill(fd);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (err != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    return write_plain(target, fill);
  }
  if (exists) {
    // The file keeps its permissions and, where allowed, its owner.
    ::fchmod(fd, link_st.st_mode & 07777);
    if (link_st.st_uid != ::geteuid() || link_st.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd, link_st.st_uid, link_st.st_gid);
    }
  }
  ::close(fd);

  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    write_point();
    if (::rename(temp.c_str(), target.c_str()) == 0) {
      sync_folder(folder);
      return {};
    }
  }
  ::unlink(temp.c_str());
  return write_plain(target, fill);
}

namespace {

// The old way: create the name exclusively and fill it there; a failed fill removes
// the file again, since nobody else's data was ever in it.
Result<void> create_in_place(const fs::path& path, const std::function<int(int)>& fill,
                             unsigned mode) {
  write_point();
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return Error::os(errno);
  write_point();
  int err = fill(fd.fd);
  if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return Error::os(err);
  }
  return {};
}

}  // namespace

Result<void> create_file_whole(const fs::path& path, const std::function<int(int)>& fill,
                               unsigned mode) {
  if (!path.has_filename()) return create_in_place(path, fill, mode);
  const fs::path folder = path.parent_path();
  const fs::path temp = folder / temp_name_for(path.filename());
  write_point();
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return create_in_place(path, fill, mode);
  write_point();
  int err = fill(fd.fd);
  if (err == 0 && ::fsync(fd.fd) != 0) err = errno;
  if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return Error::os(err);
  }
  write_point();
  const int linked = ::link(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  write_point();
  ::unlink(temp.c_str());
  if (linked == 0) {
    sync_folder(folder);
    return {};
  }
  if (linked == EEXIST) return Error::os(EEXIST);
  // No hard links on this file system (or not across its rules): the old way.
  return create_in_place(path, fill, mode);
}

Result<void> create_file_whole(const fs::path& path, std::string_view bytes) {
  return create_file_whole(path, [bytes](int fd) { return write_all_fd(fd, bytes); });
}

std::string conflict_copy_name(std::string_view rel_path, std::string_view tag) {
  auto slash = rel_path.rfind('/');
  std::string_view folder =
      slash == std::string_view::npos ? std::string_view{} : rel_path.substr(0, slash + 1);
  std::string_view name = slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
  std::string_view stem = name, ext;
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  // The tag usually carries a device name chosen elsewhere; a separator or control
  // character in it would move the copy into another folder or make a name the file
  // system or the page cannot show.
  std::string safe_tag(tag);
  for (char& c : safe_tag) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '-';
  }
  // The copy's name stays within the 255-byte limit: the stem gives way first (on a
  // character boundary), then the tag.
  const std::size_t fixed = std::string_view(" (conflict )").size() + ext.size();
  std::string_view kept_tag = safe_tag;
  if (fixed + kept_tag.size() + stem.size() > kMaxNameBytes) {
    const std::size_t for_stem =
        kMaxNameBytes > fixed + kept_tag.size() ? kMaxNameBytes - fixed - kept_tag.size() : 0;
    stem = text::cut_at_char_boundary(stem, for_stem);
    if (fixed + kept_tag.size() + stem.size() > kMaxNameBytes && fixed < kMaxNameBytes) {
      kept_tag = text::cut_at_char_boundary(kept_tag, kMaxNameBytes - fixed - stem.size());
    }
  }
  return fmt::format("{}{} (conflict {}){}", folder, stem, kept_tag, ext);
}

bool is_atomic_temp_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  if (name.size() < 2 + 20 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) {
    return false;
  }
  name.remove_suffix(kSuffix.size());
  const auto dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view id = name.substr(dot + 1);
  if (id.size() < 20) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

// A signed decimal filling exactly `width` bytes: all digits, or a sign and digits.
std::optional<std::int64_t> fixed_field(std::string_view text, std::size_t pos, std::size_t width) {
  std::string_view f = text.substr(pos, width);
  std::size_t i = 0;
  bool negative = false;
  if (f[0] == '+' || f[0] == '-') {
    negative = f[0] == '-';
    i = 1;
  }
  std::int64_t v = 0;
  for (; i < f.size(); ++i) {
    if (f[i] < '0' || f[i] > '9') return std::nullopt;
    v = v * 10 + (f[i] - '0');
  }
  return negative ? -v : v;
}

// Days from 1970-01-01 to a proleptic Gregorian date, counting years from 1 March;
// months and days outside their ranges simply run on.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view text) {
  if (text.size() < 19) return std::nullopt;
  // Any byte of a multi-byte character fails the digit test, so a field that would
  // start or end inside one gives nothing as well.
  auto year = fixed_field(text, 0, 4);
  auto month = fixed_field(text, 5, 2);
  auto day = fixed_field(text, 8, 2);
  auto hour = fixed_field(text, 11, 2);
  auto minute = fixed_field(text, 14, 2);
  auto second = fixed_field(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::int64_t total =
      days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  if (total < 0) return std::nullopt;
  return total * 1000;
}

}  // namespace penrik
