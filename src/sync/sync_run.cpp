/*
 * Runs folder syncs in the background, with at most one run per remote key in this process, and
 * reports how each one ended. start_folder_sync announces the run and hands it to the background
 * pool; there prepare_and_run checks the folders and run_sync admits the key and calls sync_pass.
 * Errors and exceptions come back to folder_sync_thread as one result, which emit_sync_result
 * turns into the end event. The admitted keys and the page's holds are process-wide tables, each
 * behind its own mutex.
 */
#include "sync/sync_run.h"

#include <map>
#include <mutex>
#include <system_error>

#include "dispatch/command.h"
#include "files/fs_ops.h"
#include "files/local_write_lock.h"
#include "lib/task_pool.h"
#include "lib/text.h"
#include "platform/platform.h"
#include "sync/diag_log.h"
#include "sync/folder_remote.h"
#include "sync/run_request.h"
#include "sync/state_files.h"

namespace penrik::sync {

namespace {

struct RunKeys {
  std::mutex mu;
  std::set<std::string> keys;
};
// A static inside the function is built on first use, and the language makes that safe when
// several threads arrive together.
RunKeys& run_keys() {
  static RunKeys r;
  return r;
}

struct Holds {
  std::mutex mu;
  std::map<std::string, std::set<std::string>> by_module;
};
Holds& holds() {
  static Holds h;
  return h;
}

// Releases an admitted key however the run ends.
class SyncRunGuard {
 public:
  // Construct it only after admit() returned true. A guard for a refused key would release the key
  // of the run that holds it.
  explicit SyncRunGuard(std::string key) : key_(std::move(key)) {}
  ~SyncRunGuard() { SyncRunRegistry::release(key_); }
  SyncRunGuard(const SyncRunGuard&) = delete;
  SyncRunGuard& operator=(const SyncRunGuard&) = delete;

 private:
  std::string key_;
};

std::string count_text(std::uint64_t n) {
  return n == 1 ? "1 file" : std::to_string(n) + " files";
}

void emit_safely(platform::Platform& platform, const std::string& event,
                 const std::string& payload) {
  try {
    // Parsing stands inside the try too, so a payload that is not valid JSON is dropped in the
    // same way as a failed emit.
    platform.emit(event, Json::parse(payload));
  } catch (...) {
    // A failed emit changes nothing about the run.
  }
}

Result<SyncReport> prepare_and_run(platform::Platform& platform, const FolderSyncArgs& args,
                                   const LockTimings& timings) {
  // Both checks must come before create_dirs. Once the missing sync folder had been created it
  // would pass as present but empty, and the recorded files would look deleted there. For a pair
  // without recorded state the checks pass and the folder is made.
  if (auto refused = check_root_present(args.local_root, args.remote_root, args.local_root,
                                        "The folder to sync")) {
    return Error{*refused};
  }
  if (auto refused = check_root_present(args.local_root, args.remote_root, args.remote_root,
                                        "The sync folder")) {
    return Error{*refused};
  }
  if (int err = files::create_dirs(args.remote_root)) {
    return Error{"Could not create " + args.remote_root + ": " + Error::os(err).message, err};
  }
  FolderRemote local(args.local_root);
  FolderRemote remote(args.remote_root);
  make_delete_callback(local, platform);
  make_delete_callback(remote, platform);
  const std::string tag = conflict_tag_now(args);
  const SyncRunOptions options = run_options_for(args);
  return run_sync(args.local_root, args.remote_root, local, remote, tag, options, timings);
}

}  // namespace

bool SyncRunRegistry::admit(const std::string& remote_key) {
  std::lock_guard lock(run_keys().mu);
  // insert() tests and adds in one step under the mutex, so of two threads with the same key
  // exactly one gets true.
  return run_keys().keys.insert(remote_key).second;
}

void SyncRunRegistry::release(const std::string& remote_key) {
  std::lock_guard lock(run_keys().mu);
  run_keys().keys.erase(remote_key);
}

void HoldRegistry::set(const std::string& module, const std::vector<std::string>& paths) {
  // The write lock is taken before the mutex. contains() takes the mutex alone, so asking about a
  // path never waits for a local write to finish.
  files::LocalWriteLock write_lock;
  std::lock_guard lock(holds().mu);
  if (paths.empty()) {
    holds().by_module.erase(module);
  } else {
    holds().by_module[module] = std::set<std::string>(paths.begin(), paths.end());
  }
}

bool HoldRegistry::contains(const std::string& module, const std::string& path) {
  std::lock_guard lock(holds().mu);
  auto it = holds().by_module.find(module);
  return it != holds().by_module.end() && it->second.count(path) > 0;
}

HoldPredicate hold_predicate(std::set<std::string> run_holds, std::string module) {
  // The run's own holds are fixed when the predicate is made, while the registry is asked at each
  // call. A hold the page sets during a run therefore applies to the actions not yet started.
  return [run_holds = std::move(run_holds), module = std::move(module)](const std::string& p) {
    return run_holds.count(p) > 0 || HoldRegistry::contains(module, p);
  };
}

std::string conflict_tag(std::string_view device, std::uint64_t seconds) {
  // Only the test for blankness trims; a name with other characters is used as given, so "Desk "
  // and 100 give "Desk", two spaces and "100".
  std::string name = !trim_blank(device).empty() ? std::string(device) : "device";
  return name + " " + std::to_string(seconds);
}

Result<SyncReport> run_sync(std::string_view local_root, const std::string& remote_key,
                            SyncRemote& local, SyncRemote& remote, const std::string& tag,
                            const SyncRunOptions& options, const LockTimings& timings) {
  // A refused run returns before the guard exists and so leaves the other run's key alone. From
  // the guard on, each way out releases the key, exceptions included.
  if (!SyncRunRegistry::admit(remote_key)) {
    append_diag_line("module=" + remote_key + " SKIP=" + std::string(kAlreadyRunning));
    return Error{std::string(kAlreadyRunning)};
  }
  SyncRunGuard guard(remote_key);
  auto base_path = pair_base_path(local_root, remote_key);
  if (!base_path) return base_path.error();
  SyncRunContext ctx{*base_path, load_install_id(),
                     [](const std::string& line) { append_diag_line(line); }, remote_key, timings};
  return sync_pass(ctx, local, remote, tag, options);
}

std::string guard_message(const DeleteGuard& g) {
  // Repeats the local half of guard_trips to learn which side tripped. If both did, the local
  // message is given. For 5 local deletions among 8 files it speaks of "removing 5 of 8 files".
  if (g.delete_local >= 3 && 2 * g.delete_local >= g.local_total) {
    return "Sync stopped before removing " + std::to_string(g.delete_local) + " of " +
           count_text(g.local_total) +
           " from this device. They are no longer in the sync folder. Nothing was changed.";
  }
  return "Sync stopped before removing " + std::to_string(g.delete_remote) + " of " +
         count_text(g.remote_total) +
         " from the sync folder. They are no longer on this device. Nothing was changed.";
}

void emit_sync_result(platform::Platform& platform, const std::string& module,
                      const Result<SyncReport>& result) {
  if (result) {
    emit_safely(platform, "sync:done", write_done_event(module, *result));
    return;
  }
  const std::string& text = result.error().message;
  std::optional<DeleteGuard> guard;
  // The payload is parsed as JSON on its way out, so the error text is first made valid UTF-8. It
  // stays the message unless a guard record can be read after the prefix.
  std::string message = text::to_valid_utf8(text);
  if (text.rfind(kGuardPrefix, 0) == 0) {
    guard = read_delete_guard(std::string_view(text).substr(kGuardPrefix.size()));
    if (guard) message = guard_message(*guard);
  }
  emit_safely(platform, "sync:error", write_error_event(module, message, guard));
}

void folder_sync_thread(platform::Platform& platform, FolderSyncArgs args,
                        const LockTimings& timings) {
  Result<SyncReport> result = Error{""};
  // An exception must not leave the thread's function: the page would wait for an end event that
  // never comes.
  try {
    result = prepare_and_run(platform, args, timings);
  } catch (const std::exception& e) {
    result = Error{std::string("Sync stopped unexpectedly: ") + e.what()};
  } catch (...) {
    result = Error{"Sync stopped unexpectedly."};
  }
  emit_sync_result(platform, args.module, result);
}

void start_folder_sync(platform::Platform& platform, FolderSyncArgs args) {
  emit_safely(platform, "sync:started", write_started_event(args.module));
  // Copied because args is moved into the task, and the failure paths below still need the name.
  std::string module = args.module;
  try {
    const bool started = background_work().start([&platform, args = std::move(args)]() mutable {
      folder_sync_thread(platform, std::move(args));
    });
    // When the task was not started, no thread will send the end event, so it is sent here. The
    // platform is captured by reference and must outlive the background work.
    if (!started) emit_sync_result(platform, module, Error{std::string(dispatch::kClosing)});
  } catch (const std::system_error& e) {
    emit_sync_result(platform, module, Error{std::string("Could not start the sync: ") + e.what()});
  }
}

}  // namespace penrik::sync
