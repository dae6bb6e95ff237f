/*
 * Turns the page's arguments into a request, and that request into the options and conflict tag of
 * one run.
 */
#include "sync/run_request.h"

#include <chrono>
#include <set>

#include "sync/sync_run.h"

namespace penrik::sync {

SyncRunRequest read_sync_run_request(const dispatch::Args& a) {
  SyncRunRequest r;
  r.module = a.text("module");
  r.local_root = a.text("localRoot");
  r.device = a.text("device");
  r.hold = a.texts("hold");
  r.parallel = a.opt_count("parallel");
  // An absent flag counts as false, so mass deletion and restore each have to be asked for.
  r.allow_mass_delete = a.opt_flag("allowMassDelete").value_or(false);
  r.restore = a.opt_flag("restore").value_or(false);
  return r;
}

SyncRunOptions run_options_for(const SyncRunRequest& request) {
  SyncRunOptions options;
  // The set drops repeated paths; the module goes along so that its registered holds count too.
  options.hold_predicate = hold_predicate(
      std::set<std::string>(request.hold.begin(), request.hold.end()), request.module);
  options.parallel = request.parallel.value_or(3);
  options.allow_mass_delete = request.allow_mass_delete;
  options.restore = request.restore;
  return options;
}

std::string conflict_tag_now(const SyncRunRequest& request) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // A clock set before 1970 gives negative seconds, which the cast would turn into a huge number,
  // so 0 is used.
  return conflict_tag(request.device, secs > 0 ? static_cast<std::uint64_t>(secs) : 0);
}

}  // namespace penrik::sync
