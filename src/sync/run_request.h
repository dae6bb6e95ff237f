#pragma once
// The run arguments both sync commands take, read once, and the run options and
// conflict tag they decide.
#include <string>

#include "dispatch/command.h"
#include "sync/run_options.h"

namespace penrik::sync {

// Reads "module", "localRoot", "device", "hold", "parallel", "allowMassDelete" and
// "restore"; the remote's own argument is the caller's.
SyncRunRequest read_sync_run_request(const dispatch::Args& a);

// The options of the run: its holds joined with the module's registered ones, the
// workers (3 unless asked) and the two answers to the mass-delete question.
SyncRunOptions run_options_for(const SyncRunRequest& request);

// The conflict tag of a run starting now on the request's device.
std::string conflict_tag_now(const SyncRunRequest& request);

}  // namespace penrik::sync
