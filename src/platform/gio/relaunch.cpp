/*
 * Frees the single-instance channel before the spawn, so the new run finds it free, and reclaims
 * it only if the spawn failed.
 */
#include "platform/gio/relaunch.h"

#include "platform/gio/spawn.h"

namespace penrik::platform {

Result<void> relaunch(const std::vector<std::string>& argv, const std::function<void()>& release,
                      const std::function<void()>& reclaim) {
  if (release) release();
  auto started = spawn_detached(argv);
  if (!started && reclaim) reclaim();
  return started;
}

}  // namespace penrik::platform
