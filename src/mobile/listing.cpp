#include "mobile/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "files/fs_ops.h"
#include "files/supported_path.h"
#include "lib/fd_io.h"
#include "lib/file_read.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace penrik::mobile {
namespace {

constexpr std::string_view kPlanMarker = "```penrik-plan";
constexpr std::size_t kChunk = 256 * 1024;

struct Found {
  std::string raw_name;  // as the system gave it: what is opened and what ties sort by
  std::string name;      // as text
  std::string path;
  bool is_dir = false;
  bool is_plan = false;
  bool read_for_plan = false;
  std::uint64_t mtime_ms = 0;
};

std::uint64_t millis(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

bool ends_in_md(std::string_view name) {
  if (name.size() < 3) return false;
  return text::ascii_lower(name.substr(name.size() - 3)) == ".md";
}

// How many bytes at the end of `bytes` start a UTF-8 sequence that the next chunk
// completes (0 to 3); a sequence that cannot be completed is left for the check.
std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool holds_plan_marker(int fd, std::size_t size_hint) {
  std::string pending;  // bytes not yet checked as UTF-8 (an unfinished sequence)
  std::string window;   // the last bytes of the previous chunk, for markers across edges
  // A small note is read in one go into a buffer of its size (plus one byte, to see
  // the end); a large one in chunks.
  const std::size_t size = std::clamp<std::size_t>(size_hint + 1, 4096, kChunk);
  auto buffer = std::make_unique_for_overwrite<char[]>(size);
  std::size_t total = 0;
  bool found = false;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (total > kMaxTextBytes) return false;
    std::string_view got(buffer.get(), static_cast<std::size_t>(n));
    if (!found) {
      window.append(got);
      found = window.find(kPlanMarker) != std::string::npos;
      if (window.size() >= kPlanMarker.size())
        window.erase(0, window.size() - (kPlanMarker.size() - 1));
    }
    pending.append(got);
    std::size_t keep = incomplete_tail(pending);
    if (!text::is_valid_utf8(std::string_view(pending).substr(0, pending.size() - keep)))
      return false;
    pending.erase(0, pending.size() - keep);
  }
  return found && pending.empty();
}

Result<Json> list_dir(const std::string& dir) {
  if (dir.empty() || dir.front() != '/') return Json::array();
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Json::array();
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) return Error::os(errno);
  const int dfd = ::dirfd(handle.get());

  std::vector<Found> found;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(handle.get());
    if (d == nullptr) break;
    std::string_view raw = d->d_name;
    if (raw.empty() || raw.front() == '.') continue;
    struct stat est {};
    if (::fstatat(dfd, d->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Found f;
    f.raw_name = std::string(raw);
    f.name = text::to_valid_utf8(raw);
    f.path = text::to_valid_utf8(files::join(dir, raw));
    f.is_dir = S_ISDIR(est.st_mode);
    if (!f.is_dir && !files::is_supported_path(f.path)) continue;
    f.mtime_ms = millis(est.st_mtim);
    f.read_for_plan = !f.is_dir && ends_in_md(raw);
    found.push_back(std::move(f));
  }

  std::vector<std::size_t> to_read;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (found[i].read_for_plan) to_read.push_back(i);
  // Notes are read on every core. Only regular files are read: the open never waits
  // on a pipe or a device, and its status is checked before the first read.
  parallel_for(to_read.size(), [&](std::size_t k) {
    Found& f = found[to_read[k]];
    Fd fd(::openat(dfd, f.raw_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return;
    struct stat fst {};
    if (::fstat(fd.fd, &fst) != 0 || !S_ISREG(fst.st_mode)) return;
    if (static_cast<std::uint64_t>(fst.st_size) > kMaxTextBytes) return;
    f.is_plan = holds_plan_marker(fd.fd, static_cast<std::size_t>(fst.st_size));
  });

  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    if (a.mtime_ms != b.mtime_ms) return a.mtime_ms > b.mtime_ms;
    return a.raw_name < b.raw_name;
  });

  Json::array_t out;
  out.reserve(found.size());
  for (Found& f : found) {
    out.push_back(Json{{"name", std::move(f.name)},
                       {"path", std::move(f.path)},
                       {"isDir", f.is_dir},
                       {"isPlan", f.is_plan},
                       {"mtimeMs", f.mtime_ms}});
  }
  return Json(std::move(out));
}

}  // namespace penrik::mobile
