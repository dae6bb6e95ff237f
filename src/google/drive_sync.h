#pragma once
// One synchronisation run of a Knowledge Base folder with a folder of the user's
// Google Drive, and where the Drive side of each pair keeps its change token.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/google_endpoints.h"
#include "drive/request.h"
#include "lib/error.h"
#include "sync/records.h"
#include "sync/run_options.h"
#include "sync/sync_pass.h"

namespace penrik::platform {
class Platform;
}

namespace penrik::google {

struct DriveSyncArgs : sync::SyncRunRequest {
  std::string drive_folder;  // "/"-separated folder names under My Drive
};

// "drive:" and the Drive folder as the page gave it.
std::string drive_remote_key(const std::string& drive_folder);

// The pair's change-token file: its base file's name with the extension "token".
// None when the state folder cannot be had. Each pair keeps its own, so a Knowledge
// Base switched back to an earlier Drive folder never takes another pair's token.
std::optional<std::filesystem::path> drive_changes_token_path(const std::string& local_root,
                                                              const std::string& remote_key);
// Removes every pair's change-token file (and the single file older builds kept).
void remove_drive_change_tokens();

// The run: the local folder checked, a usable access token, the Drive folder found or
// made, then the sync pass. The store renews the token once when Drive refuses it.
Result<sync::SyncReport> run_drive_sync(platform::Platform& platform, const DriveSyncArgs& args,
                                        const config::DriveEndpoints& endpoints,
                                        const sync::LockTimings& timings = {});

// The body of a Drive run's thread; always ends with exactly one end event.
void drive_sync_thread(platform::Platform& platform, DriveSyncArgs args);
// Announces the run and starts it as background work, which leaving the program
// waits for.
void start_drive_sync(platform::Platform& platform, DriveSyncArgs args);

}  // namespace penrik::google
