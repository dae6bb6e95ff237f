#pragma once
// Open and capture requests that wait until the page says it is ready.
#include <mutex>
#include <string>
#include <vector>

namespace penrik::app {

struct OpenState {
  std::mutex mu;
  std::vector<std::string> pending_open;
  std::vector<std::string> pending_capture;
  bool frontend_ready = false;
};

}  // namespace penrik::app
