#include "kb/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/file_read.h"
#include "lib/os_error.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace penrik::kb {
namespace {

// Notes per run, read and handed on at once while the walk goes (see EntriesMade):
// small runs keep every core busy to the end. Shorter walks hand nothing on.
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

// Notes in the order they were found, kRun to a run (the last may be shorter), with
// what was read of each.
struct Run {
  std::size_t first = 0;  // the number of its first note
  std::vector<NoteFile> notes;
  std::vector<KbEntry> found;
  std::vector<char> kept;
};

// A name in a folder: a note (by its number) or a folder (by its index).
struct Listed {
  std::string name;
  bool folder = false;
  std::size_t ref = 0;
};

struct Folder {
  std::string path;
  std::vector<Listed> listed;       // as the system gave them
  std::optional<std::string> error;  // the folder could not be listed
};

// Every folder below a root and every note in them, numbered as they were found.
// Element references stay valid as both grow, so runs can be read while the rest is
// still being listed.
struct Tree {
  std::deque<Folder> folders;  // the root first
  std::deque<Run> runs;
  std::size_t notes = 0;
};

// Lists every folder below `root` into `tree`, calling `filled` with each run once it
// holds kRun notes. Links are never followed, and folders whose names begin with "."
// or "_" (trash, drafts, templates, tool folders) are left out with everything below
// them. A folder that cannot be listed keeps its error and the listing goes on.
void list_tree(Tree& tree, const std::string& root, const std::function<void(Run&)>& filled) {
  tree.folders.push_back({root, {}, std::nullopt});
  for (std::size_t at = 0; at < tree.folders.size(); ++at) {
    Folder& folder = tree.folders[at];
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.path.c_str()), &::closedir);
    if (!dir) {
      folder.error = os_error_text(errno);
      continue;
    }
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
        folder.listed.push_back({std::string(name), true, tree.folders.size()});
        tree.folders.push_back({join_path(folder.path, name), {}, std::nullopt});
        continue;
      }
      // Links, devices, pipes and sockets are never read.
      if (type != DT_REG || !has_md_extension(name)) continue;
      if (tree.runs.empty() || tree.runs.back().notes.size() == kRun) {
        tree.runs.emplace_back();
        tree.runs.back().first = tree.notes;
      }
      Run& run = tree.runs.back();
      std::string path = join_path(folder.path, name);
      const std::size_t name_at = path.size() - name.size();
      run.notes.push_back({std::move(path), name_at});
      folder.listed.push_back({std::string(name), false, tree.notes++});
      if (run.notes.size() == kRun && filled) filled(run);
    }
  }
}

// Appends the numbers of the notes below `folders[at]` in walk order: each folder's
// names in byte order, sub-folders walked where they appear. Answers the error of the
// first folder in that order that could not be listed, which stops the walk.
std::optional<std::string> walk_order(std::deque<Folder>& folders, std::size_t at,
                                      std::vector<std::size_t>& order) {
  Folder& folder = folders[at];
  if (folder.error) return folder.error;
  std::sort(folder.listed.begin(), folder.listed.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  for (const Listed& entry : folder.listed) {
    if (!entry.folder) {
      order.push_back(entry.ref);
    } else if (auto err = walk_order(folders, entry.ref, order)) {
      return err;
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
  return read_all_fd(fd->fd, buf, static_cast<std::size_t>(st.st_size), kMaxTextBytes) == 0;
}

}  // namespace

std::string join_path(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::optional<std::string> walk_kb_folder(const std::string& folder, const std::string* query,
                                          std::vector<KbEntry>& entries, const EntriesMade* made,
                                          std::vector<std::size_t>* numbers) {
  Tree tree;
  auto read = [query](Run& run, std::size_t k) {
    thread_local std::string buf;
    const NoteFile& note = run.notes[k];
    FileTimes times;
    if (read_note(note.path, buf, times)) {
      std::string_view path = note.path;
      if (auto entry = read_note_entry(text::to_valid_utf8(path), path.substr(note.name_at), buf,
                                       times, query)) {
        run.found[k] = std::move(*entry);
        run.kept[k] = 1;
      }
    }
    // One very large note must not pin its buffer for the life of the thread.
    if (buf.capacity() > (8u << 20)) std::string().swap(buf);
  };
  auto ready = [](Run& run) {
    run.found.resize(run.notes.size());
    run.kept.assign(run.notes.size(), 0);
  };

  // Handing entries on: the runs are read as the listing finds them, once it has found
  // more than kRunsFrom notes; each run's entries go on as soon as it is read.
  bool handing = false;
  if (made != nullptr) {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Run*> queued;
    bool listed = false;
    auto hand = [&](Run& run) {
      ready(run);
      std::lock_guard lock(mu);
      queued.push_back(&run);
      cv.notify_one();
    };
    auto filled = [&](Run&) {
      if (tree.notes <= kRunsFrom) return;
      if (!handing) {
        handing = true;
        for (Run& run : tree.runs) hand(run);  // every run so far is full
      } else {
        hand(tree.runs.back());
      }
    };
    auto read_queued = [&] {
      for (;;) {
        Run* run = nullptr;
        {
          std::unique_lock lock(mu);
          cv.wait(lock, [&] { return !queued.empty() || listed; });
          if (queued.empty()) return;
          run = queued.front();
          queued.pop_front();
        }
        std::vector<std::pair<std::size_t, KbEntry*>> out;
        for (std::size_t k = 0; k < run->notes.size(); ++k) {
          read(*run, k);
          if (run->kept[k]) out.emplace_back(run->first + k, &run->found[k]);
        }
        if (!out.empty()) (*made)(out);
      }
    };
    // One share lists (then reads); the others read the runs as they come.
    const std::size_t shares = std::max(1u, std::thread::hardware_concurrency());
    parallel_for(shares, [&](std::size_t share) {
      if (share == 0) {
        struct Done {
          std::mutex& mu;
          std::condition_variable& cv;
          bool& listed;
          ~Done() {
            std::lock_guard lock(mu);
            listed = true;
            cv.notify_all();
          }
        } done{mu, cv, listed};
        list_tree(tree, folder, filled);
        if (tree.notes > kRunsFrom) {
          if (!handing) {
            handing = true;
            for (Run& run : tree.runs) hand(run);
          } else if (tree.runs.back().notes.size() < kRun) {
            hand(tree.runs.back());
          }
        }
      }
      read_queued();
    });
  } else {
    list_tree(tree, folder, nullptr);
  }

  std::vector<std::size_t> order;
  order.reserve(tree.notes);
  if (auto err = walk_order(tree.folders, 0, order)) return err;
  if (!handing) {
    for (Run& run : tree.runs) ready(run);
    parallel_for(tree.notes, [&](std::size_t n) { read(tree.runs[n / kRun], n % kRun); });
  }

  std::vector<KbEntry> found;
  for (const std::size_t n : order) {
    Run& run = tree.runs[n / kRun];
    if (!run.kept[n % kRun]) continue;
    found.push_back(std::move(run.found[n % kRun]));
    if (numbers != nullptr) numbers->push_back(n);
  }
  if (entries.empty()) {
    entries = std::move(found);
  } else {
    entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
  }
  return std::nullopt;
}

}  // namespace penrik::kb
