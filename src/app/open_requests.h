#pragma once
// Files and capture links that reach the program from outside become open requests
// (a path) and capture requests (a link). Until the page is ready they wait in
// OpenState; afterwards they go to the page at once as "open-file-request" and
// "capture-url".
#include <string>
#include <vector>

#include "app/open_state.h"
#include "platform/platform.h"

namespace penrik::app {

inline constexpr const char* kOpenFileRequestEvent = "open-file-request";
inline constexpr const char* kCaptureUrlEvent = "capture-url";

void handle_open_path(platform::Platform& platform, OpenState& state, const std::string& path);
void handle_capture_url(platform::Platform& platform, OpenState& state, const std::string& url);

// Marks the page ready and moves the queue out, under one lock, so that each request
// is either in the answer or emitted later, never both and never neither.
std::vector<std::string> take_open_requests(OpenState& state);
std::vector<std::string> take_capture_requests(OpenState& state);

void focus_main_if_ready(platform::Platform& platform, OpenState& state);

}  // namespace penrik::app
