#include "kb/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kb/search.h"
#include "kb/walk.h"
#include "lib/file_helpers.h"
#include "lib/os_error.h"
#include "lib/task_pool.h"
#include "lib/text.h"

namespace penrik::kb {
namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Records per batch handed over ahead of a long answer's end.
constexpr std::size_t kBatch = 512;

// The records of a walk that hands them over as it makes them (see Batches): a batch
// goes once kBatch of them are waiting. Reached from the walk's threads.
struct HandedRecords {
  explicit HandedRecords(const Batches& batches) : batches(batches) {}
  void take(std::vector<std::pair<std::size_t, KbEntry*>>& run) {
    Json::array_t records;
    records.reserve(run.size());
    for (auto& [place, entry] : run) records.push_back(std::move(*entry).to_json());
    std::lock_guard lock(mu);
    for (const auto& [place, entry] : run) {
      if (position.size() <= place) position.resize(place + 1);
      position[place] = made++;
    }
    for (auto& r : records) waiting.push_back(std::move(r));
    if (waiting.size() >= kBatch) hand_over();
  }
  void hand_over() {
    batches(std::move(waiting));
    waiting.clear();
    handed = true;
  }

  const Batches& batches;
  std::mutex mu;
  Json::array_t waiting;               // made, not yet handed over
  std::vector<std::size_t> position;   // a note's place in the walk -> its record's
  std::size_t made = 0;
  bool handed = false;
};

// Orders by index rather than moving the entries themselves, which are large; the
// records are then built on every core. With `batches`, a long walk's records are
// made and handed over as its notes are read, and the answer is then their order.
Answer walk_sorted(const std::string& root, const std::string* query, const Batches* batches) {
  if (!is_folder(root)) return Error{fmt::format("KB folder not found: {}", root)};
  std::vector<std::unique_ptr<KbEntry>> entries;
  std::optional<HandedRecords> handed;
  std::vector<std::size_t> places;
  EntriesMade made;
  if (batches != nullptr) {
    handed.emplace(*batches);
    made = [&handed](std::vector<std::pair<std::size_t, KbEntry*>>& run) { handed->take(run); };
  }
  if (auto err = walk_kb_folder(root, query, entries, batches != nullptr ? &made : nullptr,
                                 batches != nullptr ? &places : nullptr))
    return Error{*err};

  struct Key {
    std::int64_t score;
    std::int64_t updated_ms;
    std::size_t index;
  };
  std::vector<Key> order(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    order[i] = {entries[i]->score.value_or(0), entries[i]->updated_ms, i};
  // Best score first, then newest; equal notes keep the walk's order.
  std::stable_sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.updated_ms > b.updated_ms;
  });

  Json::array_t items(entries.size());
  if (!handed || handed->made == 0) {
    parallel_for(entries.size(),
                 [&](std::size_t k) { items[k] = std::move(*entries[order[k].index]).to_json(); });
    return Json(std::move(items));
  }
  // The records were made as the walk went: by their place in the walk.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const std::size_t at = handed->position[places[order[k].index]];
    if (handed->handed) {
      items[k] = at;
    } else {
      items[k] = std::move(handed->waiting[at]);
    }
  }
  if (handed->handed && !handed->waiting.empty()) handed->hand_over();
  return Json(std::move(items));
}

// Creates the folder and every missing ancestor; an existing folder is fine.
int make_folders(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  if (err == EEXIST) return is_folder(path) ? 0 : EEXIST;
  if (err != ENOENT) return err;
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  std::size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return ENOENT;
  parent.resize(slash == 0 ? 1 : slash);
  if (parent == path) return ENOENT;
  if (int e = make_folders(parent)) return e;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  if (err == EEXIST && is_folder(path)) return 0;
  return err;
}

// The last component of a relative or absolute name; nothing for "", "/" or "..".
std::optional<std::string> last_component(std::string_view name) {
  std::optional<std::string> last;
  while (!name.empty()) {
    std::size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (!part.empty() && part != ".") last = std::string(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

}  // namespace

Answer list_notes(const std::string& root, const Batches* batches) {
  return walk_sorted(root, nullptr, batches);
}

Answer search_notes(const std::string& root, const std::string& query, const Batches* batches) {
  if (!is_folder(root)) return Error{fmt::format("KB folder not found: {}", root)};
  const std::string prepared = prepare_query(query);
  if (prepared.empty()) return walk_sorted(root, nullptr, batches);
  return walk_sorted(root, &prepared, batches);
}

Answer create_note(const std::string& root, const std::string& filename,
                   const std::string& content) {
  if (int err = make_folders(root)) return Error::os(err);

  const std::string name = last_component(filename).value_or("note.md");
  std::string stem = name, ext = "md";
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }

  // The note appears whole under a name nobody took, or not at all: a name another
  // call (or another program) took a moment ago is never reused, a link of that name
  // is never written through, and an interrupted create leaves no empty note.
  std::string path;
  for (std::uint64_t n = 1;; ++n) {
    path = join_path(root, n == 1 ? name : fmt::format("{}-{}.{}", stem, n, ext));
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    auto made = create_file_whole(path, content);
    if (made) break;
    if (made.error().os_code != EEXIST) return made.error();
  }
  return Json(path);
}

}  // namespace penrik::kb
