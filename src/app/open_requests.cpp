/*
 * Queues or forwards requests from outside, with the flag in OpenState deciding which under its
 * mutex. Either take function sets that one flag for both kinds, so the page has to call both to
 * get everything that was already waiting.
 */
#include "app/open_requests.h"

#include <utility>

#include "app/bodies.h"
#include "files/supported_path.h"

namespace penrik::app {

void handle_open_path(platform::Platform& platform, OpenState& state, const std::string& path) {
  if (!files::is_supported_path(path)) return;
  {
    std::lock_guard lock(state.mu);
    if (!state.frontend_ready) {
      state.pending_open.push_back(path);
      return;
    }
  }
  // The lock is released by now, so neither platform call runs with the mutex held.
  platform.bring_main_to_front();
  platform.emit(kOpenFileRequestEvent, Json(path));
}

void handle_capture_url(platform::Platform& platform, OpenState& state, const std::string& url) {
  {
    std::lock_guard lock(state.mu);
    if (!state.frontend_ready) {
      state.pending_capture.push_back(url);
      return;
    }
  }
  platform.emit(kCaptureUrlEvent, Json(url));
}

std::vector<std::string> take_open_requests(OpenState& state) {
  std::lock_guard lock(state.mu);
  state.frontend_ready = true;
  // The exchange leaves an empty queue behind, and nothing is pushed once the flag is set, so a
  // second call answers an empty list.
  return std::exchange(state.pending_open, {});
}

std::vector<std::string> take_capture_requests(OpenState& state) {
  std::lock_guard lock(state.mu);
  state.frontend_ready = true;
  return std::exchange(state.pending_capture, {});
}

void focus_main_if_ready(platform::Platform& platform, OpenState& state) {
  bool ready = false;
  {
    std::lock_guard lock(state.mu);
    ready = state.frontend_ready;
  }
  if (ready) platform.bring_main_to_front();
}

Outcome take_pending_open(const Args&, CommandContext& ctx) {
  return Outcome::value(take_open_requests(ctx.open_state));
}

Outcome take_pending_capture(const Args&, CommandContext& ctx) {
  return Outcome::value(take_capture_requests(ctx.open_state));
}

}  // namespace penrik::app
