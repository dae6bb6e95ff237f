#pragma once
// Runs commands through a real dispatcher and waits for their answers.
#include <future>

#include "lib/dispatcher.h"
#include "support/fake_platform.h"

namespace penrik::testing {

struct CommandHarness {
  FakePlatform platform;
  OpenState open_state;
  CommandContext ctx{platform, open_state, AppEnv{}};
  Dispatcher dispatcher{ctx, 4};

  CommandHarness() { register_all_commands(dispatcher); }

  // The answer of one call; a name no command has answers "unknown".
  Outcome call(std::string_view name, CallBody body = Json::object()) {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    if (!dispatcher.invoke(name, std::move(body),
                           [promise](Outcome o) { promise->set_value(std::move(o)); })) {
      return Outcome::error("unknown");
    }
    return future.get();
  }
  Outcome call(std::string_view name, const char* json) { return call(name, Json::parse(json)); }
};

}  // namespace penrik::testing
