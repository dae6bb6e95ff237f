// Times single commands through the dispatcher on request, so that a page benchmark can
// take the native figure of a call in the same run as the page's, one call beside the
// other, over the same files and in the same machine state.
//
// Reads one JSON line per call on standard input, {"cmd": name, "args": {...}}, runs it
// through the program's own command table (the same dispatcher and pools as the
// program) and answers one JSON line: {"ms": wall time, "ok": true/false, "n": entries of
// a list answer}. The process stays up between calls, as the program does. The wall time
// runs from the call until its answer is in hand; freeing the answer comes after it (for
// kb_list of 10,000 notes that alone takes about 20 ms, and bench_kb_bench counts it).
//
//   bench_native_calls < requests
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>

#include "app/command_table.h"
#include "app/open_state.h"
#include "dispatch/dispatcher.h"
#include "tests/support/fake_platform.h"

int main() {
  using Clock = std::chrono::steady_clock;
  penrik::testing::FakePlatform platform;
  penrik::app::OpenState open_state;
  penrik::dispatch::CommandContext ctx{platform, open_state, penrik::dispatch::AppEnv{}};
  penrik::dispatch::Dispatcher dispatcher{ctx, penrik::app::command_table()};

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    penrik::Json request = penrik::Json::parse(line, nullptr, /*allow_exceptions=*/false);
    penrik::Json reply = penrik::Json::object();
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      reply["ok"] = false;
      reply["error"] = "want {\"cmd\": name, \"args\": {...}}";
    } else {
      const std::string name = request["cmd"].get<std::string>();
      penrik::Json args = request.value("args", penrik::Json::object());
      std::promise<penrik::Outcome> promise;
      auto future = promise.get_future();
      const auto t0 = Clock::now();
      const bool known = dispatcher.invoke(name, std::move(args), [&promise](penrik::Outcome o) {
        promise.set_value(std::move(o));
      });
      penrik::Outcome outcome =
          known ? future.get() : penrik::Outcome::error("no command named " + name);
      reply["ms"] = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      reply["ok"] = outcome.ok();
      if (outcome.ok() && outcome.json().is_array()) reply["n"] = outcome.json().size();
      if (!outcome.ok()) reply["error"] = outcome.message();
    }
    std::cout << reply.dump() << std::endl;
  }
  return 0;
}
