#include "kb/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "lib/file_read.h"
#include "lib/os_error.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace penrik::kb {
namespace {

// Notes per run handed on at once while the walk goes (see EntriesMade): small runs
// keep every core busy to the end. Shorter walks hand nothing on.
constexpr std::size_t kRun = 128;
constexpr std::size_t kRunsFrom = 1024;

struct NoteFile {
  std::string path;         // as the file system takes it
  std::size_t name_at = 0;  // where the file name starts in `path`
};

bool has_md_extension(std::string_view name) {
  if (name.size() < 3) return false;
  std::string_view ext = name.substr(name.size() - 3);
  return ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

struct Listed {
  std::string name;
  unsigned char type;
};

// Collects the notes below `folder` in walk order. Links are never followed, and
// folders whose names begin with "." or "_" (trash, drafts, templates, tool folders)
// are left out with everything below them.
std::optional<std::string> collect(const std::string& folder, std::vector<NoteFile>& notes) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return os_error_text(errno);
  std::vector<Listed> listed;
  while (const dirent* d = ::readdir(dir.get())) {
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISREG(st.st_mode) ? DT_REG
             : S_ISLNK(st.st_mode) ? DT_LNK
                                   : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (name[0] == '.' || name[0] == '_') continue;
    } else if (type != DT_REG || !has_md_extension(name)) {
      // Links, devices, pipes and sockets are never read.
      continue;
    }
    listed.push_back({std::string(name), type});
  }
  dir.reset();
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  for (const auto& entry : listed) {
    std::string path = join_path(folder, entry.name);
    if (entry.type == DT_DIR) {
      if (auto err = collect(path, notes)) return err;
    } else {
      std::size_t name_at = path.size() - entry.name.size();
      notes.push_back({std::move(path), name_at});
    }
  }
  return std::nullopt;
}

std::optional<std::int64_t> millis(const statx_timestamp& t) {
  if (t.tv_sec < 0) return std::nullopt;
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Reads one note whole. Nothing when it cannot be opened or read, is no longer a
// regular file, or passes the size cap: such notes are left out of the answer.
bool read_note(const std::string& path, std::string& buf, FileTimes& times) {
  // No link is followed, and a pipe that took a note's place cannot block the walk.
  struct stat st {};
  auto fd = open_regular(path, st, O_NOFOLLOW);
  if (!fd) return false;
  struct statx stx {};
  if (::statx(fd->fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME, &stx) == 0) {
    if (stx.stx_mask & STATX_MTIME) times.modified_ms = millis(stx.stx_mtime);
    if (stx.stx_mask & STATX_BTIME) times.created_ms = millis(stx.stx_btime);
  }
  return read_opened(*fd, st, path, buf).ok();
}

}  // namespace

std::string join_path(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::optional<std::string> walk_kb_folder(const std::string& folder, const std::string* query,
                                          std::vector<std::unique_ptr<KbEntry>>& entries,
                                          const EntriesMade* made,
                                          std::vector<std::size_t>* places) {
  std::vector<NoteFile> notes;
  if (auto err = collect(folder, notes)) return err;

  std::vector<std::unique_ptr<KbEntry>> found(notes.size());
  auto read = [&](std::size_t i) {
    thread_local std::string buf;
    const NoteFile& note = notes[i];
    FileTimes times;
    if (read_note(note.path, buf, times)) {
      std::string_view path = note.path;
      if (auto entry = read_note_entry(text::to_valid_utf8(path), path.substr(note.name_at), buf,
                                       times, query)) {
        found[i] = std::make_unique<KbEntry>(std::move(*entry));
      }
    }
    // One very large note must not pin its buffer for the life of the thread.
    if (buf.capacity() > (8u << 20)) std::string().swap(buf);
  };
  if (made == nullptr || notes.size() <= kRunsFrom) {
    parallel_for(notes.size(), read);
  } else {
    // Runs of notes, each handed on once read.
    const std::size_t runs = (notes.size() + kRun - 1) / kRun;
    parallel_for(runs, [&](std::size_t r) {
      std::vector<std::pair<std::size_t, KbEntry*>> run;
      for (std::size_t i = r * kRun; i < std::min(notes.size(), (r + 1) * kRun); ++i) {
        read(i);
        if (found[i]) run.emplace_back(i, found[i].get());
      }
      if (!run.empty()) (*made)(run);
    });
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i]) continue;
    if (out != i) found[out] = std::move(found[i]);
    if (places != nullptr) places->push_back(i);
    ++out;
  }
  found.resize(out);
  if (entries.empty()) {
    entries = std::move(found);
  } else {
    entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  }
  return std::nullopt;
}

}  // namespace penrik::kb
