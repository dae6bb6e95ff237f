#pragma once
// Runs commands through a real dispatcher and waits for their answers.
#include <future>

#include "app/command_table.h"
#include "app/open_state.h"
#include "dispatch/dispatcher.h"
#include "support/fake_platform.h"

namespace penrik::testing {

struct CommandHarness {
  FakePlatform platform;
  app::OpenState open_state;
  dispatch::CommandContext ctx{platform, open_state, dispatch::AppEnv{}};
  dispatch::Dispatcher dispatcher;

  // The program's own table, with some bodies replaced where a test says so.
  explicit CommandHarness(std::vector<std::pair<std::string_view, dispatch::Body>> bodies = {})
      : dispatcher(ctx, with_bodies(std::move(bodies)), 4) {}

  static std::vector<dispatch::CommandSpec> with_bodies(
      std::vector<std::pair<std::string_view, dispatch::Body>> bodies) {
    std::vector<dispatch::CommandSpec> table = app::command_table();
    for (auto& [name, body] : bodies) {
      for (auto& spec : table) {
        if (spec.name == name) {
          spec.body = std::move(body);
          spec.deferred = nullptr;
        }
      }
    }
    return table;
  }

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
