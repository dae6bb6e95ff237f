#pragma once
// A platform that records what the core asked of it.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace penrik::testing {

class FakePlatform : public platform::Platform {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(event, payload);
  }
  void bring_main_to_front() override {
    std::lock_guard lock(mu);
    ++fronted;
  }
  std::optional<std::string> clipboard_html() override { return clipboard; }

  std::mutex mu;
  std::vector<std::pair<std::string, Json>> events;
  int fronted = 0;
  std::optional<std::string> clipboard;
};

}  // namespace penrik::testing
