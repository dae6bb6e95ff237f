/*
 * Carries out a finished sync plan. execute_plan first lets a pool of workers do the uploads and
 * downloads, then, with the workers joined, one thread enters their outcomes into the run's state,
 * works through deletions and conflicts in plan order and finally writes tombstones and history to
 * the remote. Before a listed file is replaced or removed, its content is hashed and compared with
 * what the run knows; a mismatch defers the path and does not fail the run. The workers share the
 * listings without a lock, which holds only because nothing changes them while the pool runs.
 */
#include "sync/executor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "files/local_write_lock.h"
#include "lib/conflict_text.h"
#include "lib/file_helpers.h"
#include "lib/task_pool.h"
#include "lib/text.h"
#include "sync/md5.h"

namespace penrik::sync {

using Kind = SyncAction::Kind;
using files::LocalWriteLock;

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before 1970 gives 0, not a huge unsigned number.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

unsigned transfer_worker_count(std::uint64_t parallel, std::size_t transfers) {
  // No more workers than transfers, and at least one: a setting of 8 with 3 transfers gives at
  // most 3, and an empty plan still gets 1.
  if (parallel == 0) return 1;
  std::uint64_t n = std::min<std::uint64_t>({kMaxTransferWorkers, parallel, transfers});
  return static_cast<unsigned>(std::max<std::uint64_t>(n, 1));
}

namespace {

// Nothing means the path is not listed. Compared with a plain hash that is unequal, so callers
// need no separate check for a missing entry.
std::optional<std::string> listed_hash(const SideMap& listing, const std::string& path) {
  auto it = listing.find(path);
  if (it == listing.end()) return std::nullopt;
  return it->second.hash;
}

// The content now at `path` on a side, as a hash; nothing when there is no file.
Result<std::optional<std::string>> current_hash(SyncRemote& side, const std::string& path) {
  auto bytes = side.read_file_if_exists(path);
  if (!bytes) return bytes.error();
  // Absence is a valid answer here, kept apart from a read that failed.
  if (!*bytes) return std::optional<std::string>{};
  return std::optional<std::string>{md5_hex(**bytes)};
}

// Whether the remote still holds what the run knows of `path` (absent included): its
// listing, updated by the run's own writes. Another service may change the hub at
// any time; what arrived after the listing must not be overwritten or removed unseen.
Result<bool> remote_as_listed(SyncRemote& remote, const SideMap& remote_listing,
                              const std::string& path) {
  auto now = current_hash(remote, path);
  if (!now) return now.error();
  return *now == listed_hash(remote_listing, path);
}

std::uint64_t age(std::uint64_t now, std::uint64_t then) {
  // A time later than `now` counts as age 0, so a clock set back cannot wrap the subtraction and
  // make entries look ancient.
  return now > then ? now - then : 0;
}

// --- the transfer pool ---

struct Outcome {
  enum class Kind { Uploaded, Downloaded, Deferred } kind;
  std::string path;
  std::string hash;
  bool by_recheck = false;  // deferred because the target no longer held what was listed
};

struct Pool {
  // Transfers whose paths differ only in letter case share a job and run one after
  // the other, so the re-check of the second sees the first on a side that does not
  // tell them apart.
  std::vector<std::vector<const SyncAction*>> jobs;
  // Each worker claims the next index by adding one; an index past the end tells it to stop.
  std::atomic<std::size_t> next_job{0};
  std::mutex error_mu;
  // Only the first failure is kept, as it is the one the run reports; later ones are dropped.
  std::optional<Error> first_error;
  std::mutex outcomes_mu;
  std::vector<Outcome> outcomes;
  std::vector<std::string> warnings;  // under outcomes_mu

  // Polled between transfers, so a failure stops new work while transfers already under way
  // finish.
  bool failed() {
    std::lock_guard lock(error_mu);
    return first_error.has_value();
  }
  void fail(Error e) {
    std::lock_guard lock(error_mu);
    if (!first_error) first_error = std::move(e);
  }
};

// References into the PlanExecution, which must outlive the workers.
struct WorkerView {
  const SyncRunOptions& options;
  const SideMap& local_listing;
  const SideMap& remote_listing;
  SyncRemote& local;
  SyncRemote& remote;
};

// A transfer either ends in an outcome or fails the pool (answered as nothing).
using Step = std::optional<Outcome>;

// A local file that is held, unreadable or changed since the listing is deferred, since it
// concerns this path alone. An error from the remote fails the whole pool.
Step upload(const WorkerView& v, Pool& pool, const std::string& path) {
  const Outcome deferred{Outcome::Kind::Deferred, path, {}};
  if (v.options.held(path)) return deferred;
  auto bytes = v.local.read_file(path);
  if (!bytes) return deferred;
  std::string hash = md5_hex(*bytes);
  // The bytes hashed here are the very ones written below, so the recorded hash matches what was
  // uploaded even if the file is edited meanwhile.
  if (listed_hash(v.local_listing, path) != hash) return deferred;
  auto as_listed = remote_as_listed(v.remote, v.remote_listing, path);
  if (!as_listed) {
    pool.fail(as_listed.error());
    return std::nullopt;
  }
  if (!*as_listed) return Outcome{Outcome::Kind::Deferred, path, {}, true};
  if (auto w = v.remote.write_file(path, *bytes); !w) {
    pool.fail(w.error());
    return std::nullopt;
  }
  return Outcome{Outcome::Kind::Uploaded, path, std::move(hash)};
}

Step download(const WorkerView& v, Pool& pool, const std::string& path) {
  const Outcome deferred{Outcome::Kind::Deferred, path, {}};
  if (v.options.held(path)) return deferred;
  // Fetched before the local write lock is taken, so the lock is not held for the length of a
  // remote read.
  auto bytes = v.remote.read_file(path);
  if (!bytes) {
    pool.fail(bytes.error());
    return std::nullopt;
  }
  LocalWriteLock hold;
  // Asked again because a hold may have been set during the fetch. The lock then spans the
  // comparison and the write, so a writer that takes the same lock cannot slip in between.
  if (v.options.held(path)) return deferred;
  if (local_changed_since_listing(v.local, v.local_listing, path)) {
    return Outcome{Outcome::Kind::Deferred, path, {}, true};
  }
  if (auto w = v.local.write_file(path, *bytes); !w) {
    pool.fail(w.error());
    return std::nullopt;
  }
  return Outcome{Outcome::Kind::Downloaded, path, md5_hex(*bytes)};
}

// A path of the listing, or a transfer done before, that differs from `path` only in
// letter case: on a side that does not tell them apart, that is what the re-check saw.
std::optional<std::string> case_twin(const std::string& path, const SideMap& listing,
                                     const SyncAction* done_before) {
  // An earlier transfer of the same job is the likelier cause and is not in the listing, which
  // dates from before the run.
  if (done_before != nullptr) return done_before->path;
  const std::string folded = text::to_lower(path);
  for (const auto& [p, _] : listing) {
    if (p != path && text::to_lower(p) == folded) return p;
  }
  return std::nullopt;
}

// Runs one job's transfers in order on the calling worker. `done_twin` is the last one that really
// wrote something; a later path of the job may meet that file under its own name.
void run_job(const WorkerView& v, Pool& pool, const std::vector<const SyncAction*>& job) {
  const SyncAction* done_twin = nullptr;
  for (const SyncAction* t : job) {
    if (pool.failed()) return;
    const bool up = t->kind == Kind::Upload;
    Step step = up ? upload(v, pool, t->path) : download(v, pool, t->path);
    if (!step) return;
    std::optional<std::string> twin;
    // Only a target that differed from the listing can point to a case clash; holds and local
    // edits are deferred without a warning.
    if (step->by_recheck)
      twin = case_twin(t->path, up ? v.remote_listing : v.local_listing, done_twin);
    std::lock_guard lock(pool.outcomes_mu);
    // Set after the search above, so a transfer is not named as its own twin.
    if (step->kind != Outcome::Kind::Deferred) done_twin = t;
    if (twin) {
      pool.warnings.push_back(fmt::format(
          "{} was not synced: a side does not tell it apart from {}, which differs only in "
          "letter case",
          t->path, *twin));
    }
    pool.outcomes.push_back(std::move(*step));
  }
}

void transfer_worker(const WorkerView& v, Pool& pool) {
  // An exception must not leave the pool's thread function, so it becomes the pool's error and
  // stops the other workers too.
  try {
    for (;;) {
      if (pool.failed()) return;
      std::size_t i = pool.next_job.fetch_add(1);
      if (i >= pool.jobs.size()) return;
      run_job(v, pool, pool.jobs[i]);
    }
  } catch (const std::exception& e) {
    pool.fail(Error{e.what()});
  } catch (...) {
    pool.fail(Error{"a transfer failed unexpectedly"});
  }
}

std::vector<std::vector<const SyncAction*>> group_case_twins(
    const std::vector<SyncAction>& transfers) {
  std::vector<std::vector<const SyncAction*>> jobs;
  std::map<std::string, std::size_t> by_folded;
  for (const auto& t : transfers) {
    // The emplace stores the index a new job would get and is ignored when the folded name is
    // known. "A.md", "b.md", "a.md" become the jobs {A.md, a.md} and {b.md}. The pointers refer
    // into `transfers`, which must stay unmodified until the workers end.
    auto [it, fresh] = by_folded.emplace(text::to_lower(t.path), jobs.size());
    if (fresh) jobs.emplace_back();
    jobs[it->second].push_back(&t);
  }
  return jobs;
}

// --- run-thread actions ---

class RunThread {
 public:
  explicit RunThread(PlanExecution& run) : r_(run) {}

  Result<void> delete_local(const std::string& path) {
    {
      // Held over check and removal, so an edit made under the same lock cannot land between them.
      // The bookkeeping below needs no lock and runs after its release.
      LocalWriteLock hold;
      if (r_.options.held(path) || local_changed_since_listing(r_.local, r_.local_listing, path)) {
        ++r_.report.deferred;
        return {};
      }
      if (auto rm = r_.local.remove_file(path); !rm) return rm;
    }
    r_.new_base.erase(path);
    ++r_.report.deleted_local;
    // The tombstone records the listed hash, which the check above has just confirmed as the
    // content removed.
    if (auto h = listed_hash(r_.local_listing, path)) set_tombstone(path, *h);
    r_.report.deleted_local_files.push_back(path);
    return {};
  }

  Result<void> delete_remote(const std::string& path) {
    if (r_.options.held(path)) {
      ++r_.report.deferred;
      return {};
    }
    // Compared with `remote_after`, not the first listing, so the run's own uploads are not
    // mistaken for foreign changes.
    auto as_listed = remote_as_listed(r_.remote, r_.remote_after, path);
    if (!as_listed) return as_listed.error();
    if (!*as_listed) {
      ++r_.report.deferred;
      return {};
    }
    if (auto rm = r_.remote.remove_file(path); !rm) return rm;
    r_.new_base.erase(path);
    r_.remote_after.erase(path);
    ++r_.report.deleted_remote;
    // Taken from the original listing, as the entry in `remote_after` has just been erased.
    if (auto h = listed_hash(r_.remote_listing, path)) set_tombstone(path, *h);
    r_.report.deleted_remote_files.push_back(path);
    return {};
  }

  // Keeps both versions: the loser goes to a copy on both sides before the winner replaces it, so
  // stopping midway loses neither. With a newer local "a.md", the remote bytes become the copy and
  // the local bytes then go to the remote "a.md". Each check that fails defers the path, even when
  // the copy is already written.
  Result<void> conflict(const SyncAction& a) {
    const std::string& path = a.path;
    if (r_.options.held(path)) return defer();
    auto local_bytes = r_.local.read_file(path);
    if (!local_bytes) return defer();
    if (listed_hash(r_.local_listing, path) != md5_hex(*local_bytes)) return defer();
    auto remote_bytes = r_.remote.read_file(path);
    if (!remote_bytes) return remote_bytes.error();
    // A remote version that arrived after the listing is not this conflict's.
    if (listed_hash(r_.remote_after, path) != md5_hex(*remote_bytes)) return defer();

    const std::string& winner = a.local_newer ? *local_bytes : *remote_bytes;
    const std::string& loser = a.local_newer ? *remote_bytes : *local_bytes;
    const std::string winner_hash = md5_hex(winner);
    const std::string loser_hash = md5_hex(loser);
    const std::string copy = copy_name_for(a, loser_hash);

    // A side that already lists this content under the copy's name is not written again, so
    // repeating an interrupted conflict does not pile up copies.
    const bool local_has_copy = listed_hash(r_.local_listing, copy) == loser_hash;
    const bool remote_has_copy = listed_hash(r_.remote_listing, copy) == loser_hash;
    if (!remote_has_copy) {
      // The name came from the listing, so the remote is asked whether anything has appeared under
      // it since.
      auto free = remote_as_listed(r_.remote, r_.remote_after, copy);
      if (!free) return free.error();
      if (!*free) return defer();
    }
    if (!local_has_copy) {
      if (auto w = r_.local.write_file(copy, loser); !w) return w;
    }
    if (!remote_has_copy) {
      if (auto w = r_.remote.write_file(copy, loser); !w) return w;
    }
    // Both branches check the target again, because writing the copies took time in which it may
    // have changed.
    if (a.local_newer) {
      auto as_listed = remote_as_listed(r_.remote, r_.remote_after, path);
      if (!as_listed) return as_listed.error();
      if (!*as_listed) return defer();
      if (auto w = r_.remote.write_file(path, winner); !w) return w;
    } else {
      LocalWriteLock hold;
      if (r_.options.held(path) || local_changed_since_listing(r_.local, r_.local_listing, path)) {
        return defer();
      }
      if (auto w = r_.local.write_file(path, winner); !w) return w;
    }

    const std::uint64_t now = now_ms();
    // Whichever side won, both now hold the same two files, so the remote view and the base get
    // both hashes. The base takes the local file time after the writes, or 0 when it cannot be
    // read.
    r_.remote_after[path] = RemoteFile{path, winner_hash, now, 0};
    r_.remote_after[copy] = RemoteFile{copy, loser_hash, now, 0};
    r_.new_base[path] = BaseEntry{winner_hash, r_.local.modified_ms(path).value_or(0)};
    r_.new_base[copy] = BaseEntry{loser_hash, r_.local.modified_ms(copy).value_or(0)};
    ++r_.report.conflicts;
    // The path lives on, so an earlier deletion mark for it must go.
    drop_tombstone(path);
    r_.report.conflict_files.push_back(path);
    return {};
  }

  void drop_tombstone(const std::string& path) {
    // Flagged only when something was erased, so an unchanged list is not written to the remote
    // again.
    if (r_.tombstones.erase(path) > 0) r_.tombstones_changed = true;
  }

 private:
  Result<void> defer() {
    // A deferral is only counted; base and tombstones keep what they had.
    ++r_.report.deferred;
    return {};
  }

  void set_tombstone(const std::string& path, const std::string& hash) {
    r_.tombstones[path] = Tombstone{path, hash, now_ms(), r_.conflict_tag};
    r_.tombstones_changed = true;
  }

  // An earlier copy of the same content is reused; otherwise the planned name, its
  // seconds raised until the name is free on both sides.
  std::string copy_name_for(const SyncAction& a, const std::string& loser_hash) {
    // A byte that valid UTF-8 never holds marks where the tag goes.
    const std::string marked = conflict_copy_name(a.path, "\xff");
    // Splits the name pattern at the marker into the text before and after the tag, so earlier
    // copies can be recognised whatever their tag.
    const auto mark = marked.find('\xff');
    const std::string prefix = marked.substr(0, mark);
    const std::string suffix = marked.substr(mark + 1);
    for (const SideMap* listing : {&r_.local_listing, &r_.remote_listing}) {
      // The listing is sorted, so names sharing the prefix lie together and the walk can end at
      // the first that does not.
      for (auto it = listing->lower_bound(prefix);
           it != listing->end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        const std::string& p = it->first;
        // Strictly longer, so at least one character of tag lies between prefix and suffix and the
        // two cannot overlap.
        if (p.size() > prefix.size() + suffix.size() &&
            p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            it->second.hash == loser_hash) {
          return p;
        }
      }
    }
    std::string name = a.copy_name;
    // The planned name is tried first; each clash on either side then builds a new one from the
    // next n, starting at 1.
    for (std::uint64_t n = 1; r_.local_listing.count(name) > 0 || r_.remote_listing.count(name) > 0;
         ++n) {
      name = conflict_copy_name(a.path, parse_tag_number(r_.conflict_tag, n));
    }
    return name;
  }

  PlanExecution& r_;
};

Result<void> write_bookkeeping(PlanExecution& r) {
  if (r.tombstones_changed) {
    // Expired tombstones are dropped only here, so they stay in the remote list until another
    // change causes a rewrite.
    const std::string text = write_tombstone_list(live_tombstones(r.tombstones, now_ms()));
    if (auto w = r.remote.write_file(std::string(kTombstonesFile), text); !w) return w;
  }
  const std::uint64_t now = now_ms();
  bool changed = false;
  for (const auto& [path, file] : r.remote_after) {
    HistoryEntry& entry = r.history[path];
    // The hash from before the run goes in first so that it ends up behind the new one: an empty
    // history with A listed and B uploaded becomes B, A. If A is already recorded, it keeps its
    // place.
    auto before = listed_hash(r.remote_listing, path);
    if (before && *before != file.hash &&
        std::find(entry.h.begin(), entry.h.end(), *before) == entry.h.end()) {
      changed |= record_history_hash(entry, *before, now);
    }
    // `|=` calls the function even when `changed` is already true; a short-circuiting `||` would
    // skip the remaining entries.
    changed |= record_history_hash(entry, file.hash, now);
  }
  changed |= expire_history(r.history, r.remote_after, now);
  if (changed) {
    if (auto w = r.remote.write_file(std::string(kHistoryFile), write_history(r.history)); !w) {
      return w;
    }
  }
  return {};
}

}  // namespace

// The shown callers hold LocalWriteLock, without which the answer could be outdated before they
// act on it. A listed file that can no longer be read counts as changed.
bool local_changed_since_listing(SyncRemote& local, const SideMap& local_listing,
                                 const std::string& path) {
  std::optional<std::string> now;
  if (auto bytes = local.read_file(path)) now = md5_hex(*bytes);
  return now != listed_hash(local_listing, path);
}

// Keeps hashes newest first and without duplicates, up to kHistoryLimit. Recording B in A, B gives
// B, A; recording A there changes nothing, not even the time, and answers false so that no rewrite
// follows.
bool record_history_hash(HistoryEntry& entry, const std::string& hash, std::uint64_t now) {
  if (!entry.h.empty() && entry.h.front() == hash) return false;
  entry.h.erase(std::remove(entry.h.begin(), entry.h.end(), hash), entry.h.end());
  entry.h.insert(entry.h.begin(), hash);
  if (entry.h.size() > kHistoryLimit) entry.h.resize(kHistoryLimit);
  entry.t = now;
  return true;
}

Tombstones live_tombstones(const Tombstones& tombstones, std::uint64_t now) {
  Tombstones out;
  for (const auto& [path, t] : tombstones) {
    // An entry whose age is exactly kRetentionMs is already out, the same boundary as in
    // expire_history.
    if (age(now, t.ts) < kRetentionMs) out.emplace(path, t);
  }
  return out;
}

bool expire_history(History& history, const SideMap& remote_after, std::uint64_t now) {
  bool removed = false;
  for (auto it = history.begin(); it != history.end();) {
    // Files still on the remote keep their history however old it is; the retention time counts
    // only for paths that are gone.
    if (remote_after.count(it->first) == 0 && age(now, it->second.t) >= kRetentionMs) {
      it = history.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

Result<void> execute_plan(PlanExecution&& run) {
  Pool pool;
  pool.jobs = group_case_twins(run.transfers);
  // Built from the original remote listing: `remote_after` changes only once the workers have
  // ended.
  const WorkerView view{run.options, run.local_listing, run.remote_listing, run.local, run.remote};
  {
    const unsigned workers = transfer_worker_count(run.options.parallel, run.transfers.size());
    TaskPool threads(workers);
    for (unsigned i = 0; i < workers; ++i) {
      // Capturing by reference is sound because the enclosing block joins the workers before
      // `pool` or `view` goes away.
      threads.post([&] { transfer_worker(view, pool); });
    }
  }  // joins every worker

  RunThread thread(run);
  // Runs even after a failure, so transfers that did finish are counted and enter the base before
  // the error is returned.
  for (const auto& o : pool.outcomes) {
    switch (o.kind) {
      case Outcome::Kind::Uploaded: {
        ++run.report.uploaded;
        thread.drop_tombstone(o.path);
        // Without this entry, the later checks against the remote would take our own upload for a
        // foreign change and defer.
        run.remote_after[o.path] = RemoteFile{o.path, o.hash, now_ms(), 0};
        run.transferred.insert(o.path);
        // The listed time is used, not the present one: the uploaded content matched the listing,
        // and a later edit should not pass as synced. A download has just rewritten the file, so
        // its time is read afresh.
        auto it = run.local_listing.find(o.path);
        run.new_base[o.path] =
            BaseEntry{o.hash, it == run.local_listing.end() ? 0 : it->second.mtime_ms};
        break;
      }
      case Outcome::Kind::Downloaded:
        ++run.report.downloaded;
        thread.drop_tombstone(o.path);
        run.transferred.insert(o.path);
        run.new_base[o.path] = BaseEntry{o.hash, run.local.modified_ms(o.path).value_or(0)};
        break;
      case Outcome::Kind::Deferred:
        ++run.report.deferred;
        break;
    }
  }
  for (auto& w : pool.warnings) run.report.warnings.push_back(std::move(w));
  // A failed transfer ends the run here, before any deletion or conflict is touched.
  if (pool.first_error) return *pool.first_error;

  for (const auto& a : run.actions) {
    Result<void> done;
    switch (a.kind) {
      case Kind::DeleteLocal:
        done = thread.delete_local(a.path);
        break;
      case Kind::DeleteRemote:
        done = thread.delete_remote(a.path);
        break;
      case Kind::Conflict:
        done = thread.conflict(a);
        break;
      case Kind::Upload:
      case Kind::Download:
        break;  // the workers' share
    }
    // The first error stops the remaining actions and skips the bookkeeping; what was done so far
    // stays in `run`.
    if (!done) return done;
  }
  return write_bookkeeping(run);
}

}  // namespace penrik::sync
