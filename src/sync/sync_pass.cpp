/*
 * Runs one sync of a folder pair, from the recorded state to the new recorded state. sync_pass
 * first tries two ways of ending without the device lock: a quick check of the local side against
 * the base, then a plan made from fresh listings of both sides. Otherwise it takes the lock, lists
 * both sides again, plans, applies the deletion guard and executes while LockRenewal keeps the
 * lock line fresh from its own thread. The base, the journal and the remote's identity are written
 * in that order at the end, so an interrupted save leaves enough for the next run to work out what
 * happened.
 */
#include "sync/sync_pass.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "files/fs_ops.h"
#include "sync/read_whole.h"
#include "sync/device_lock.h"
#include "sync/executor.h"
#include "sync/state_files.h"

namespace penrik::sync {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t ms_since(Clock::time_point t) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  return d > 0 ? static_cast<std::uint64_t>(d) : 0;
}

// Subtraction that stops at zero, since unsigned values would otherwise wrap: 3 minus 5 gives 0
// here, not a huge number.
std::uint64_t minus(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

bool is_transfer(const SyncAction& a) {
  return a.kind == SyncAction::Kind::Upload || a.kind == SyncAction::Kind::Download;
}

struct Sides {
  SideMap local, remote;
  std::vector<std::string> warnings;
};

// Lists local first, then remote, and gives up at the first side that fails. An incomplete listing
// must not reach the planner, where the absent files would look deleted. Warnings from both sides
// gather in one list.
Result<Sides> list_both(SyncRemote& local, SyncRemote& remote) {
  Sides s;
  auto l = local.list_files();
  if (!l) return l.error();
  s.warnings = l->warnings;
  s.local = build_side_map(l->files, "local", s.warnings);
  auto r = remote.list_files();
  if (!r) return r.error();
  s.warnings.insert(s.warnings.end(), r->warnings.begin(), r->warnings.end());
  s.remote = build_side_map(r->files, "remote", s.warnings);
  return s;
}

// Keeps a won lock looking alive: rewrites the line with a fresh time while it still
// carries this run's id, and marks the lock lost when another line has replaced it.
class LockRenewal {
 public:
  // The thread starts as the last initialiser, when the members that loop() uses exist. That
  // depends on thread_ being declared last, because members are built in order of declaration.
  LockRenewal(SyncRemote& remote, std::string line_run_id, std::string line_device,
              std::string install_id, std::chrono::milliseconds every)
      : remote_(remote),
        run_id_(std::move(line_run_id)),
        device_(std::move(line_device)),
        install_id_(std::move(install_id)),
        every_(every),
        thread_([this] { loop(); }) {}
  ~LockRenewal() {
    {
      // stop_ is set under the mutex so the loop cannot miss it between testing the flag and going
      // to sleep. The join then waits for a renewal already under way, so no write can follow the
      // destructor.
      std::lock_guard lk(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  bool lost() const { return lost_.load(); }

 private:
  void loop() {
    std::unique_lock lk(mu_);
    // wait_for gives false when the time is up and true once stop_ is set, so the body runs once
    // per interval and a stop ends the wait at once.
    while (!cv_.wait_for(lk, every_, [this] { return stop_; })) {
      // The mutex is free during the remote calls, so the destructor can set stop_ without waiting
      // for them first.
      lk.unlock();
      renew_once();
      lk.lock();
      if (lost_) return;
    }
  }
  void renew_once() {
    auto locks = remote_.read_locks();
    if (!locks) return;  // cannot tell now; the next round asks again
    bool mine = false;
    for (const auto& l : *locks) {
      auto rec = parse_lock_line(l.text);
      mine = mine || (rec && rec->run_id == run_id_);
    }
    // With the line gone the lock is not written again: that would put this run's claim beside or
    // over another device's. The flag is never reset, and the loop ends after setting it.
    if (!mine) {
      lost_ = true;
      return;
    }
    (void)remote_.write_lock(make_lock_line(run_id_, now_ms(), device_, install_id_));
  }

  // Called from the renewal thread while the pass uses the same object on its own thread.
  SyncRemote& remote_;
  std::string run_id_, device_, install_id_;
  std::chrono::milliseconds every_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::atomic<bool> lost_{false};
  std::thread thread_;
};

// Words the loss of the lock from the locks that stand now. When they cannot be read, the message
// is made from an empty list.
std::string lost_lock_message(SyncRemote& remote, const std::string& install_id,
                              const std::string& run_id) {
  auto locks = remote.read_locks();
  std::vector<LockFile> list = locks ? std::move(*locks) : std::vector<LockFile>{};
  return check_foreign_locks(foreign_locks(list, install_id, run_id), run_id, now_ms());
}

}  // namespace

SideMap build_side_map(const std::vector<RemoteFile>& files, std::string_view side,
                       std::vector<std::string>& warnings) {
  SideMap map;
  for (const auto& f : files) {
    // try_emplace leaves the entry alone when the path is already there, so the two copies can be
    // compared below. With times 100, 300 and 200 for one path, the second copy replaces the
    // first, the third is dropped, and two warnings are added.
    auto [it, inserted] = map.try_emplace(f.path, f);
    if (inserted) continue;
    warnings.push_back("duplicate name on " + std::string(side) + ": " + f.path +
                       " (kept the newest)");
    if (f.mtime_ms >= it->second.mtime_ms) it->second = f;
  }
  return map;
}

// Builds the base that the two listings justify before anything is transferred. A path with equal
// hashes on both sides is recorded as it stands; one that differs keeps its old entry, so the
// change is still visible to a later run. With base X, local Y and remote X the entry stays X. A
// differing path without an old entry gets none, and a path gone from both sides drops out.
Base merge_states(const SideMap& local, const SideMap& remote, const Base& base) {
  Base out;
  for (const auto& [path, f] : local) {
    auto r = remote.find(path);
    if (r != remote.end() && r->second.hash == f.hash) {
      out[path] = BaseEntry{f.hash, f.mtime_ms};
    } else if (auto b = base.find(path); b != base.end()) {
      out[path] = b->second;
    }
  }
  for (const auto& [path, f] : remote) {
    // Paths on both sides were settled in the first loop; this one adds those found only in the
    // remote.
    if (local.count(path) > 0) continue;
    if (auto b = base.find(path); b != base.end()) out[path] = b->second;
  }
  return out;
}

bool guard_trips(const DeleteGuard& g) {
  // Doubling the count avoids the rounding of a division. Deleting 3 of 6 trips (6 >= 6), 3 of 7
  // does not (6 < 7), and 2 of 2 does not because fewer than three files are lost.
  return (g.delete_local >= 3 && 2 * g.delete_local >= g.local_total) ||
         (g.delete_remote >= 3 && 2 * g.delete_remote >= g.remote_total);
}

// A missing folder lists like one whose files were all deleted, and that would carry over to the
// other side. The run is refused only if the base has entries; a new pair has nothing to lose and
// passes. Any failure of stat counts as missing.
std::optional<std::string> check_root_present(std::string_view local_root,
                                              std::string_view remote_key,
                                              const std::string& folder, std::string_view label) {
  auto base_path = pair_base_path(local_root, remote_key);
  if (!base_path) return std::nullopt;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return std::nullopt;
  if (load_base(*base_path).empty()) return std::nullopt;
  return std::string(label) + " was not found: " + folder +
         ". Sync did not run, so nothing was removed.";
}

std::string first_four(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

Result<SyncReport> sync_pass(const SyncRunContext& ctx, SyncRemote& local, SyncRemote& remote,
                             const std::string& tag, const SyncRunOptions& options) {
  auto sink = [&](const std::string& line) {
    if (ctx.diag_sink) ctx.diag_sink(line);
  };
  const std::string key = ctx.remote_key;
  Base base = load_base(ctx.base_path);
  JsonStateStore json_store(journal_path_for(ctx.base_path));
  StateStore& store = options.journal_store ? *options.journal_store : json_store;
  const auto hub_path = hub_path_for(ctx.base_path);

  // Stays empty unless a changed identity discards a base that had entries. It marks the log lines
  // and also rules out the quick check.
  std::string suffix;
  const auto identity = remote.remote_identity();
  if (identity) {
    std::string bytes;
    // A different recorded identity means the base and journal describe another remote, and
    // comparing against them would turn its absent files into deletions. Both are dropped, so the
    // run starts as for a new pair. An identity file that cannot be read is not taken as a change.
    if (read_whole(hub_path.string(), bytes) == 0 && trim_blank(bytes) != *identity) {
      if (!base.empty()) suffix = " hub_changed=1";
      base.clear();
      store.save({});
    }
  }
  // A restore forgets the base, so a file missing on one side no longer counts as deleted there.
  // The tombstones are left out of its plan below for the same reason.
  if (options.restore) {
    base.clear();
    store.save({});
  }
  const std::uint64_t base_before = base.size();
  const auto start = Clock::now();
  const std::string head = "module=" + key + " base_before=" + std::to_string(base_before);

  // Quick check, for a remote that can tell it is unchanged. An empty base never
  // takes it: a new, empty folder would otherwise stay "up to date" for ever.
  if (suffix.empty() && !options.restore && !base.empty() &&
      remote.unchanged_since_token() == kTokenUnchanged) {
    auto listing = local.list_files();
    if (!listing) return listing.error();
    std::vector<std::string> warnings = listing->warnings;
    SideMap map = build_side_map(listing->files, "local", warnings);
    bool unchanged = true;
    // The first loop finds new and edited local files, by hash alone; the second finds deleted
    // ones, which are in the base but not in the map. Held paths are passed over in both. The base
    // needs no saving afterwards, as it already matches.
    for (const auto& [path, f] : map) {
      if (options.held(path)) continue;
      auto b = base.find(path);
      unchanged = unchanged && b != base.end() && b->second.hash == f.hash;
    }
    for (const auto& [path, e] : base) {
      unchanged = unchanged && (options.held(path) || map.count(path) > 0);
    }
    if (unchanged) {
      write_if_changed(identity, hub_path);
      sink(head + " base_after=" + std::to_string(base_before) +
           " up=0 down=0 delL=0 delR=0 conflict=0 warn=" + std::to_string(warnings.size()) +
           " locks_seen=0 fast=2 took=" + std::to_string(ms_since(start)) + "ms");
      SyncReport report;
      report.warnings = std::move(warnings);
      return report;
    }
  }

  // Fetched before the listing, so a remote change that lands while the files are being listed is
  // newer than the token and is not hidden by it.
  const auto token = remote.fetch_change_token();
  const auto list_start = Clock::now();
  auto first = list_both(local, remote);
  if (!first) return first.error();
  const std::uint64_t list_ms = ms_since(list_start);

  // Nothing unheld to do: record without the lock, writing nothing in the remote.
  auto pre = plan_sync(first->local, first->remote, base, tag, nullptr, nullptr);
  // An empty plan leaves this true as well, so the branch covers both "nothing to do" and
  // "everything to do is held".
  bool all_held = true;
  for (const auto& a : pre) all_held = all_held && options.held(a.path);
  if (all_held) {
    Base new_base = merge_states(first->local, first->remote, base);
    if (auto saved = save_base(ctx.base_path, new_base); !saved) return saved.error();
    write_if_changed(identity, hub_path);
    // A run that left something for later keeps the old token, so the next run
    // cannot take the quick check past the held change.
    if (token && pre.empty()) remote.save_change_token(*token);
    // With held changes left over the journal stays, because its intents may still explain a
    // difference at the next run.
    if (pre.empty()) store.save({});
    sink(head + " base_after=" + std::to_string(new_base.size()) +
         " up=0 down=0 delL=0 delR=0 conflict=0 defer=" + std::to_string(pre.size()) +
         " warn=" + std::to_string(first->warnings.size()) + " locks_seen=0 fast=1 took=" +
         std::to_string(ms_since(start)) + "ms list=" + std::to_string(list_ms) + suffix);
    SyncReport report;
    report.warnings = std::move(first->warnings);
    report.deferred = pre.size();
    return report;
  }

  bool won = false;
  bool executor_ran = false;
  Journal end_journal;
  std::uint64_t locks_seen = 0;
  std::uint64_t exec_ms = 0;

  auto locked_work = [&](const std::string& run_id,
                         const LockRenewal& renewal) -> Result<SyncReport> {
    // Listed again because another device may have changed the remote before this run won the
    // lock; the first listing is too old to act on.
    auto sides = list_both(local, remote);
    if (!sides) return sides.error();
    Journal journal = store.load();
    for (const auto& [path, intents] : journal) {
      for (const auto& intent : intents) {
        // An intent is tested on the side it was going to. If that side now has the intended hash,
        // the transfer did arrive although the base was never updated, and the entry is added.
        // Without this, a later edit on one side could look like a conflict between two. The time
        // is unknown here, hence 0.
        const SideMap& target = intent.up ? sides->remote : sides->local;
        auto it = target.find(path);
        if (it != target.end() && it->second.hash == intent.hash) {
          base[path] = BaseEntry{intent.hash, 0};
        }
      }
    }
    // An absent file means no tombstones, and so does text that does not parse, but a failed read
    // ends the run: planning without known deletions could bring deleted files back.
    auto tomb_text = remote.read_file_if_exists(std::string(kTombstonesFile));
    if (!tomb_text) return tomb_text.error();
    Tombstones tombstones;
    if (*tomb_text) {
      if (auto list = read_tombstone_list(**tomb_text)) tombstones = tombstones_by_path(*list);
    }
    auto hist_text = remote.read_file_if_exists(std::string(kHistoryFile));
    if (!hist_text) return hist_text.error();
    History history;
    if (*hist_text) history = read_history(**hist_text).value_or(History{});

    auto plan = plan_sync(sides->local, sides->remote, base, tag,
                          options.restore ? nullptr : &tombstones, &history);
    if (!options.allow_mass_delete) {
      DeleteGuard g;
      for (const auto& a : plan) {
        // Held deletions will not be carried out in this run, so they do not count towards the
        // guard.
        if (options.held(a.path)) continue;
        if (a.kind == SyncAction::Kind::DeleteLocal) ++g.delete_local;
        if (a.kind == SyncAction::Kind::DeleteRemote) ++g.delete_remote;
      }
      g.local_total = sides->local.size();
      g.remote_total = sides->remote.size();
      // Leaves before any action. The error carries the counts after the prefix, from which the
      // caller makes its message.
      if (guard_trips(g)) return Error{std::string(kGuardPrefix) + write_delete_guard(g)};
    }
    Base new_base = merge_states(sides->local, sides->remote, base);
    std::vector<SyncAction> transfers, actions;
    for (const auto& a : plan) (is_transfer(a) ? transfers : actions).push_back(a);
    std::map<std::string, Intent> run_intents;
    for (const auto& t : transfers) {
      bool up = t.kind == SyncAction::Kind::Upload;
      const SideMap& source = up ? sides->local : sides->remote;
      if (auto it = source.find(t.path); it != source.end()) {
        run_intents[t.path] = Intent{up, it->second.hash};
      }
    }
    if (!run_intents.empty()) {
      for (const auto& [path, intent] : run_intents) {
        // Added to the intents of earlier runs, not put in their place: any of them may be the one
        // that arrived. An equal intent is not listed twice.
        auto& list = journal[path];
        if (std::find(list.begin(), list.end(), intent) == list.end()) list.push_back(intent);
      }
      // Saved before the first transfer, so a run cut off in the middle leaves a record of what
      // was on its way.
      store.save(journal);
    }
    // The intents of this run whose paths are not among the finished ones. Older intents are left
    // out, since the base took in those that had arrived.
    auto unfinished = [&](const std::set<std::string>& done) {
      Journal rest;
      for (const auto& [path, intent] : run_intents) {
        if (done.count(path) == 0) rest[path] = {intent};
      }
      return rest;
    };
    // Last look before anything is changed. executor_ran is still false, so the journal saved
    // above stays on disk.
    if (renewal.lost()) {
      base = std::move(new_base);
      return Error{lost_lock_message(remote, ctx.install_id, run_id)};
    }

    // Once the lock is lost every further action is held back for a later run.
    SyncRunOptions exec_options = options;
    exec_options.hold_predicate = [&options, &renewal](const std::string& p) {
      return renewal.lost() || options.held(p);
    };
    SyncReport report;
    report.warnings = std::move(sides->warnings);
    bool tombstones_changed = false;
    SideMap remote_after = sides->remote;
    std::set<std::string> transferred;
    auto executed = execute_plan(PlanExecution{
        actions, exec_options, transfers, sides->local, local, remote, report, tombstones_changed,
        tombstones, remote_after, transferred, new_base, tag, sides->remote, history});
    executor_ran = true;
    base = std::move(new_base);
    if (!executed) {
      end_journal = unfinished(transferred);
      return executed.error();
    }
    // Actions may have been held back once the lock went, so the run ends as an error although the
    // execution itself succeeded. What was finished is still recorded through the base.
    if (renewal.lost()) {
      end_journal = unfinished(transferred);
      return Error{lost_lock_message(remote, ctx.install_id, run_id)};
    }
    return report;
  };

  Result<SyncReport> result = Error{""};
  // Two attempts at most. The second comes only after an error that starts with kLockMessageStart;
  // any other error, from the lock or the work, ends the loop at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto held = acquire_lock(remote, ctx.install_id, tag, ctx.timings.settle);
    if (held) {
      won = true;
      locks_seen = held->locks_seen;
      const auto exec_start = Clock::now();
      {
        // The braces end the renewal before the lock is released. A renewal still running could
        // write the lock line again after its removal and leave a lock with no run behind it.
        LockRenewal renewal(remote, held->run_id, tag, ctx.install_id, ctx.timings.renew);
        result = locked_work(held->run_id, renewal);
      }
      exec_ms = ms_since(exec_start);
      auto locks = remote.read_locks();
      release_lock(remote, locks ? *locks : std::vector<LockFile>{}, held->run_id);
      break;
    }
    result = held.error();
    if (attempt > 0 || held.error().message.rfind(kLockMessageStart, 0) != 0) break;
    std::this_thread::sleep_for(ctx.timings.retry);
  }

  const std::uint64_t took = ms_since(start);
  if (result) {
    const SyncReport& r = *result;
    std::string line =
        head + " base_after=" + std::to_string(base.size()) + " up=" + std::to_string(r.uploaded) +
        " down=" + std::to_string(r.downloaded) + " delL=" + std::to_string(r.deleted_local) +
        " delR=" + std::to_string(r.deleted_remote) + " conflict=" + std::to_string(r.conflicts) +
        " defer=" + std::to_string(r.deferred) + " warn=" + std::to_string(r.warnings.size()) +
        " locks_seen=" + std::to_string(locks_seen) + suffix;
    if (r.conflicts != 0) line += " conflict_files=[" + first_four(r.conflict_files) + "]";
    if (r.deleted_remote != 0) line += " delR_files=[" + first_four(r.deleted_remote_files) + "]";
    if (r.deleted_local != 0) line += " delL_files=[" + first_four(r.deleted_local_files) + "]";
    if (!r.warnings.empty()) line += " warn1=" + r.warnings.front();
    // The lock time is what remains of the total: 5000 ms in all, 800 listing and 3000 executing
    // give 1200. It therefore includes the pauses and the small steps between.
    line += " took=" + std::to_string(took) + "ms list=" + std::to_string(list_ms) +
            " lock=" + std::to_string(minus(minus(took, list_ms), exec_ms)) +
            " exec=" + std::to_string(exec_ms);
    sink(line);
    // The journal is cleared only after the base is stored. If the save fails, the intents remain
    // and the next run can recover the finished transfers from them.
    if (auto saved = save_base(ctx.base_path, base); !saved) return saved.error();
    store.save({});
    write_if_changed(identity, hub_path);
    if (token && r.deferred == 0) remote.save_change_token(*token);
    return result;
  }

  const std::string& message = result.error().message;
  if (message.rfind(kGuardPrefix, 0) == 0) {
    sink(head + " GUARD=" + message.substr(kGuardPrefix.size()) + " took=" + std::to_string(took) +
         "ms" + suffix);
  } else {
    sink(head + " ERROR=" + message + " took=" + std::to_string(took) + "ms" + suffix);
  }
  // A run that never won the lock records no base. One that did saves it even on failure, as
  // finished transfers and recovered intents are worth keeping; the journal is replaced only if
  // the executor ran.
  if (won) {
    if (auto saved = save_base(ctx.base_path, base); saved) {
      if (executor_ran) store.save(end_journal);
      write_if_changed(identity, hub_path);
    }
  }
  return result;
}

}  // namespace penrik::sync
