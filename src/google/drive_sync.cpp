/*
 * Runs one sync between a local folder and a Drive folder on a background thread and reports how
 * it ended. start_drive_sync announces the run and queues drive_sync_thread, which turns the
 * result of run_drive_sync, or an exception from it, into the end event. run_drive_sync checks the
 * local folder before it asks for a token or contacts Drive, then builds both sides for the shared
 * sync pass. The remote key ties a pair of folders to its change-token file.
 */
#include "google/drive_sync.h"

#include <unistd.h>

#include <system_error>

#include "dispatch/command.h"
#include "drive/drive_remote.h"
#include "drive/folders.h"
#include "google/token_store.h"
#include "lib/task_pool.h"
#include "platform/platform.h"
#include "sync/folder_remote.h"
#include "sync/run_request.h"
#include "sync/state_files.h"
#include "sync/sync_run.h"

namespace penrik::google {
namespace fs = std::filesystem;

namespace {

// The file one change token for every pair lived in before each pair had its own.
constexpr std::string_view kSharedChangeTokenFile = "drive-changes-token";

void emit_started(platform::Platform& platform, const std::string& module) {
  try {
    platform.emit("sync:started", Json::parse(sync::write_started_event(module)));
  } catch (...) {
    // A failed announcement changes nothing about the run.
  }
}

}  // namespace

std::string drive_remote_key(const std::string& drive_folder) { return "drive:" + drive_folder; }

std::optional<fs::path> drive_changes_token_path(const std::string& local_root,
                                                 const std::string& remote_key) {
  auto base = sync::pair_base_path(local_root, remote_key);
  if (!base) return std::nullopt;
  fs::path token = *base;
  // The name must keep the prefix "base-" and the extension ".token", because
  // remove_drive_change_tokens finds the files by these two alone.
  token.replace_extension("token");
  return token;
}

void remove_drive_change_tokens() {
  auto dir = sync::sync_state_dir();
  if (!dir) return;
  std::error_code ec;
  ::unlink((*dir / kSharedChangeTokenFile).c_str());
  // With an error code passed in, a folder that cannot be read ends the loop instead of throwing.
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".token" && p.filename().string().rfind("base-", 0) == 0) {
      ::unlink(p.c_str());
    }
  }
}

Result<sync::SyncReport> run_drive_sync(platform::Platform& platform, const DriveSyncArgs& args,
                                        const config::DriveEndpoints& endpoints,
                                        const sync::LockTimings& timings) {
  const std::string remote_key = drive_remote_key(args.drive_folder);
  if (auto refused = sync::check_root_present(args.local_root, remote_key, args.local_root,
                                              "The folder to sync")) {
    return Error{*refused};
  }
  auto token = fresh_access_token();
  if (!token) return token.error();
  // The auth object and the remote both receive this object's address, so it is declared ahead of
  // them and is destroyed after them.
  StoredTokenSource source;
  drive::DriveAuth auth(*token, &source);
  // One web client for the whole run: the remote's first request goes over the
  // connection the folder look-ups opened.
  drive::DriveConnection folder_conn(endpoints, auth);
  auto folder_id = drive::ensure_drive_folder(folder_conn, args.drive_folder);
  if (!folder_id) return folder_id.error();

  sync::FolderRemote local(args.local_root);
  sync::make_delete_callback(local, platform);
  auto token_path = drive_changes_token_path(args.local_root, remote_key);
  // The folder look-ups may have renewed the token.
  auto remote = drive::new_drive_remote(auth.token(), &source, *folder_id, token_path, endpoints,
                                        {}, folder_conn.shared_client());

  const std::string tag = sync::conflict_tag_now(args);
  const sync::SyncRunOptions options = sync::run_options_for(args);
  return sync::run_sync(args.local_root, remote_key, local, *remote, tag, options, timings);
}

void drive_sync_thread(platform::Platform& platform, DriveSyncArgs args) {
  // Only a placeholder: the try block or one of the handlers replaces it before the event is sent.
  Result<sync::SyncReport> result = Error{""};
  try {
    result = run_drive_sync(platform, args, config::drive_endpoints());
  } catch (const std::exception& e) {
    result = Error{std::string("Sync stopped unexpectedly: ") + e.what()};
  } catch (...) {
    result = Error{"Sync stopped unexpectedly."};
  }
  sync::emit_sync_result(platform, args.module, result);
}

void start_drive_sync(platform::Platform& platform, DriveSyncArgs args) {
  emit_started(platform, args.module);
  // Copied before args is moved into the closure, since the failure paths below still need the
  // module.
  std::string module = args.module;
  try {
    const bool started = background_work().start([&platform, args = std::move(args)]() mutable {
      drive_sync_thread(platform, std::move(args));
    });
    // The start was already announced, so a refused or failed launch must send the end event here.
    // Once the work has started, drive_sync_thread sends it instead.
    if (!started) sync::emit_sync_result(platform, module, Error{std::string(dispatch::kClosing)});
  } catch (const std::system_error& e) {
    sync::emit_sync_result(platform, module,
                           Error{std::string("Could not start the sync: ") + e.what()});
  }
}

}  // namespace penrik::google
