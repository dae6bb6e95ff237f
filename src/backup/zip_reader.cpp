/*
 * Entries are listed, located and read through libzip, while central_dos_stamps parses the central
 * directory itself to get the raw date fields, which dos_stamp_seconds turns into seconds.
 * enclosed_path works on names alone and decides whether an entry stays below the target. Archives
 * are opened through ZipArchive::over, which leaves the caller's descriptor with the caller.
 */
#include "backup/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

namespace penrik::backup {

namespace {

// Little-endian, as ZIP stores its numbers: the bytes 50 4B 05 06 give 0x06054b50.
std::uint64_t rd(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

Result<void> pread_all(int fd, char* buf, std::size_t n, std::uint64_t at) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return Error::os(errno);
    }
    // The offsets come from the archive, so running into the end of the file means that its
    // structure is broken, not that reading failed.
    if (r == 0) return Error{std::string(kNotABackup)};
    got += static_cast<std::size_t>(r);
  }
  return {};
}

std::string zip_text(zip_error_t* e) {
  return zip_error_strerror(e);
}

}  // namespace

std::uint64_t ZipArchive::size() const {
  zip_int64_t n = zip_get_num_entries(z_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::optional<std::string> ZipArchive::name(std::uint64_t index) const {
  const char* n = zip_get_name(z_.get(), index, 0);
  if (n == nullptr) return std::nullopt;
  return std::string(n);
}

std::optional<std::uint64_t> ZipArchive::find(const std::string& name) const {
  zip_int64_t i = zip_name_locate(z_.get(), name.c_str(), 0);
  if (i < 0) return std::nullopt;
  return static_cast<std::uint64_t>(i);
}

bool ZipArchive::is_link(std::uint64_t index) const {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(z_.get(), index, 0, &system, &attributes) != 0) return false;
  // Only entries made on Unix keep a file mode in the upper 16 bits. For 0xA1FF0000 the mode is
  // 0xA1FF, and its type bits 0xA000 mean a symlink.
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

Result<void> ZipArchive::check_open(std::uint64_t index) const {
  zip_file_t* f = zip_fopen_index(z_.get(), index, 0);
  if (f == nullptr) return Error{zip_text(zip_get_error(z_.get()))};
  zip_fclose(f);
  return {};
}

Result<void> ZipArchive::copy(std::uint64_t index,
                              const std::function<Result<void>(std::string_view)>& write) const {
  zip_file_t* f = zip_fopen_index(z_.get(), index, 0);
  if (f == nullptr) return Error{zip_text(zip_get_error(z_.get()))};
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(f, zip_fclose);
  std::string buf(1 << 18, '\0');
  for (;;) {
    zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n < 0) return Error{zip_text(zip_file_get_error(f))};
    if (n == 0) return {};
    // An error from the callback ends the copy at once and is passed on; the guard closes the
    // entry on each way out.
    if (auto r = write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !r) return r;
  }
}

Result<std::string> ZipArchive::read_whole(std::uint64_t index) const {
  std::string out;
  auto r = copy(index, [&](std::string_view b) -> Result<void> {
    out.append(b);
    return {};
  });
  if (!r) return r.error();
  return out;
}

Result<ZipArchive> ZipArchive::over(int fd, bool not_a_backup_text) {
  auto again = reopen_read(fd);
  if (!again) return again.error();
  int err = 0;
  // libzip takes the descriptor over and closes it with the archive.
  zip_t* z = zip_fdopen(again->get(), 0, &err);
  // On failure libzip leaves the descriptor open and `again` closes it. After success it must be
  // released, or it would be closed twice.
  if (z == nullptr) {
    if (not_a_backup_text) return Error{std::string(kNotABackup)};
    zip_error_t e;
    zip_error_init_with_code(&e, err);
    std::string text = zip_text(&e);
    zip_error_fini(&e);
    return Error{text};
  }
  (void)again->release();
  ZipArchive a;
  a.z_.reset(z);
  return a;
}

Result<ZipArchive> open_backup_zip(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Error::os(errno);
  // `fd` closes on return, which the archive does not notice, as it reads through its own
  // descriptor.
  return ZipArchive::over(fd.get(), true);
}

std::optional<std::vector<std::string>> enclosed_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.empty()) return std::nullopt;
  // Backslashes count as separators here and below, so names written in the Windows manner cannot
  // slip past the checks.
  if (name[0] == '/' || name[0] == '\\') return std::nullopt;
  // A drive prefix such as "C:".
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(at, end - at);
    // ".." may only undo a part of the same name: "a/../b" gives just "b", while "a/../../b" is
    // refused at the second "..". The list can come out empty, as for "./", and then stands for
    // the target folder itself.
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  return parts;
}

Result<std::vector<DosStamp>> central_dos_stamps(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error::os(errno);
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  // The end record lies in the last 22 + 65535 bytes.
  const std::uint64_t tail_len = std::min<std::uint64_t>(size, 22 + 65535 + 20);
  std::string tail(tail_len, '\0');
  if (auto r = pread_all(fd, tail.data(), tail_len, size - tail_len); !r) return r.error();
  auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  std::int64_t eocd = -1;
  // Searching backwards finds the record nearest the end. A file under 22 bytes never enters the
  // loop and is refused below.
  for (std::int64_t i = static_cast<std::int64_t>(tail_len) - 22; i >= 0; --i) {
    if (rd(t + i, 4) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) return Error{std::string(kNotABackup)};
  std::uint64_t count = rd(t + eocd + 10, 2);
  std::uint64_t cd_size = rd(t + eocd + 12, 4);
  std::uint64_t cd_at = rd(t + eocd + 16, 4);
  // A ZIP64 locator, if there is one, takes the 20 bytes just before the end record, which is why
  // the tail was read 20 bytes longer. Its record replaces the count, size and offset, which are
  // too narrow in the old one.
  if (eocd >= 20 && rd(t + eocd - 20, 4) == 0x07064b50) {
    const std::uint64_t rec_at = rd(t + eocd - 20 + 8, 8);
    char rec[56];
    if (auto r = pread_all(fd, rec, sizeof rec, rec_at); !r) return r.error();
    auto* p = reinterpret_cast<const unsigned char*>(rec);
    if (rd(p, 4) == 0x06064b50) {
      count = rd(p + 32, 8);
      cd_size = rd(p + 40, 8);
      cd_at = rd(p + 48, 8);
    }
  }
  // Written as a subtraction because `cd_at + cd_size` could overflow and pass.
  if (cd_at > size || cd_size > size - cd_at) return Error{std::string(kNotABackup)};
  std::vector<DosStamp> stamps;
  std::string cd(1 << 16, '\0');
  std::uint64_t at = cd_at;
  for (std::uint64_t i = 0; i < count; ++i) {
    char fixed[46];
    if (auto r = pread_all(fd, fixed, sizeof fixed, at); !r) return r.error();
    auto* p = reinterpret_cast<const unsigned char*>(fixed);
    if (rd(p, 4) != 0x02014b50) return Error{std::string(kNotABackup)};
    stamps.push_back(
        {static_cast<std::uint16_t>(rd(p + 12, 2)), static_cast<std::uint16_t>(rd(p + 14, 2))});
    // An entry is 46 fixed bytes plus its name, extra field and comment, so one with a 9-byte name
    // and nothing else moves on by 55.
    at += 46 + rd(p + 28, 2) + rd(p + 30, 2) + rd(p + 32, 2);
  }
  return stamps;
}

// Date 0x5A21 gives year 45 after 1980, month 1 and day 1; time 0x6F7D gives 13:59:58, as seconds
// are stored halved. Together that is 2025-01-01 13:59:58.
std::optional<std::int64_t> dos_stamp_seconds(DosStamp s) {
  std::tm tm{};
  tm.tm_year = 80 + (s.date >> 9);
  tm.tm_mon = ((s.date >> 5) & 0xF) - 1;
  tm.tm_mday = s.date & 0x1F;
  tm.tm_hour = s.time >> 11;
  tm.tm_min = (s.time >> 5) & 0x3F;
  tm.tm_sec = 2 * (s.time & 0x1F);
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // timegm would quietly turn 31 April into 1 May, so impossible dates are refused first. The
  // month is tested before it indexes kDays, and the seconds need a test because 5 bits reach 62.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > kDays[tm.tm_mon] ||
      tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 59) {
    return std::nullopt;
  }
  const int year = 1900 + tm.tm_year;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (tm.tm_mon == 1 && tm.tm_mday == 29 && !leap) return std::nullopt;
  // timegm reads the fields as UTC, so the result does not depend on the machine's time zone.
  return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace penrik::backup
