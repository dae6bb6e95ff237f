/*
 * Lists one folder level in three passes. The first walks the folder and keeps a Found for each
 * entry worth showing, the second reads the markdown notes in parallel to mark the plans, and the
 * third sorts and turns the records into JSON. The open folder handle serves the first two passes,
 * so it has to stay open until the parallel reads are done.
 */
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
#include "lib/file_read.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace penrik::mobile {
namespace {

constexpr std::string_view kPlanMarker = "```penrik-plan";

// One kept entry. The raw name is held apart from the text name because to_valid_utf8 may change a
// name, and the changed one might no longer open the file.
struct Found {
  std::string raw_name;  // as the system gave it: what is opened and what ties sort by
  std::string name;      // as text
  std::string path;
  bool is_dir = false;
  bool is_plan = false;
  bool read_for_plan = false;
  std::uint64_t mtime_ms = 0;
};

// Whole milliseconds, the rest cut off: 5 s and 1,999,999 ns give 5001. Times before 1970 become
// 0, as the result is unsigned.
std::uint64_t millis(const struct timespec& t) {
  if (t.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1000 +
         static_cast<std::uint64_t>(t.tv_nsec) / 1000000;
}

bool ends_in_md(std::string_view name) {
  if (name.size() < 3) return false;
  return text::ascii_lower(name.substr(name.size() - 3)) == ".md";
}

}  // namespace

// The search comes first, so the UTF-8 check runs only on notes that hold the marker.
bool holds_plan_marker(std::string_view bytes) {
  return bytes.find(kPlanMarker) != std::string_view::npos && text::is_valid_utf8(bytes);
}

Result<Json> list_dir(const std::string& dir) {
  if (dir.empty() || dir.front() != '/') return Json::array();
  struct stat st {};
  // stat follows links, so a link to a folder is listed like the folder itself.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Json::array();
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()), &::closedir);
  if (!handle) return Error::os(errno);
  // Borrowed from the handle, which closes it; it must not be closed separately.
  const int dfd = ::dirfd(handle.get());

  std::vector<Found> found;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(handle.get());
    if (d == nullptr) break;
    std::string_view raw = d->d_name;
    if (raw.empty() || raw.front() == '.') continue;
    struct stat est {};
    // Links are judged as links: one that points to a folder is not marked as a folder and needs a
    // supported name to be listed. An entry that vanished since readdir is skipped.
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
  // Notes are read on every core, each into its thread's reused buffer. Only regular
  // files are read: the open never waits on a pipe or a device. A note that cannot be
  // read, or is over the text cap, is no plan.
  parallel_for(to_read.size(), [&](std::size_t k) {
    // The indexes in to_read are distinct and found no longer grows, so each task writes only its
    // own entry and needs no lock.
    Found& f = found[to_read[k]];
    struct stat fst {};
    auto fd = open_regular(f.raw_name, fst, 0, dfd);
    if (!fd) return;
    thread_local std::string bytes;
    if (read_opened(*fd, fst, f.raw_name, bytes)) f.is_plan = holds_plan_marker(bytes);
  });

  // Names are unique within a folder, so the byte order of the raw names settles equal times the
  // same way on each run.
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
