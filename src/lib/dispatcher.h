#pragma once
// Routes each call of the page to its command: reads the arguments by the table's
// conventions, runs the body on the main thread or as a task, and answers.
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "lib/command.h"
#include "lib/context.h"
#include "lib/task_pool.h"

namespace penrik {

class Dispatcher {
 public:
  // Called once per call with its answer: on the calling thread for main commands,
  // on a worker thread for tasks.
  using Responder = std::function<void(Outcome)>;

  explicit Dispatcher(CommandContext& ctx, unsigned workers = 0);

  // Gives a command its body. A command without one answers "{name} is not
  // available yet" once its arguments are read.
  void set_body(std::string_view name, Body body);

  // A body that answers later through `respond`, exactly once and from any thread,
  // so that work waiting on a queue of its own holds no pool thread. It must copy
  // what it keeps of its arguments before it returns.
  using DeferredBody = std::function<void(const Args&, CommandContext&, Responder)>;
  void set_deferred_body(std::string_view name, DeferredBody body);

  // Answers false, without calling `respond`, when no command has this name.
  bool invoke(std::string_view name, CallBody body, Responder respond);

 private:
  struct Call;
  static Outcome run(const CommandSpec& spec, const Body* body, const CallBody& call_body,
                     CommandContext& ctx);
  // Runs a task's job where its run mode says (not for main-thread commands).
  void post(RunMode mode, std::function<void()> job);

  CommandContext& ctx_;
  std::unordered_map<std::string_view, Body> bodies_;
  std::unordered_map<std::string_view, DeferredBody> deferred_;
  std::unique_ptr<TaskPool> workers_;
  std::unique_ptr<TaskPool> blocking_;
};

// Gives every command that has been built its body.
void register_all_commands(Dispatcher& d);

}  // namespace penrik
