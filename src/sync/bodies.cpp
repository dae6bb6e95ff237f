/*
 * Turns command arguments into calls on the sync code and wraps what comes back as an Outcome. Of
 * these bodies, only the pending scan can answer an error; the folder command's success says
 * nothing about how its run ends.
 */
#include "sync/bodies.h"

#include "sync/diag_log.h"
#include "sync/pending.h"
#include "sync/records.h"
#include "sync/run_request.h"
#include "sync/sync_run.h"

namespace penrik::sync {

Outcome sync_folders(const Args& a, CommandContext& ctx) {
  FolderSyncArgs args{read_sync_run_request(a), a.text("remoteRoot")};
  start_folder_sync(ctx.platform, std::move(args));
  return Outcome::value();
}

Outcome sync_set_hold(const Args& a, CommandContext&) {
  HoldRegistry::set(a.text("module"), a.texts("paths"));
  return Outcome::value();
}

Outcome sync_pending(const Args& a, CommandContext&) {
  auto pending = scan_pending(a.text("localRoot"), a.text("remoteKey"));
  if (!pending) return Outcome::error(pending.error().message);
  // Parsed again so that the outcome carries structured JSON, not a string holding it.
  return Outcome::value(Json::parse(write_sync_pending(*pending)));
}

Outcome read_sync_diag(const Args&, CommandContext&) {
  return Outcome::value(read_diag_log());
}

Outcome clear_sync_diag(const Args&, CommandContext&) {
  clear_diag_log();
  return Outcome::value();
}

}  // namespace penrik::sync
