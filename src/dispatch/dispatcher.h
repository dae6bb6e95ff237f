#pragma once
// Routes each call of the page to its command: reads the arguments by the table's
// conventions, runs the body on the main thread or as a task, and answers.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "dispatch/command.h"
#include "dispatch/context.h"
#include "lib/task_pool.h"

namespace penrik::dispatch {

class Dispatcher {
 public:
  // Called once per call with its answer: on the calling thread for main commands,
  // on a worker thread for tasks.
  using Responder = dispatch::Responder;

  // `table` holds every command with its body (the application assembles it);
  // `background` is the work its calls leave running after they answer.
  Dispatcher(CommandContext& ctx, std::vector<CommandSpec> table, unsigned workers = 0,
             BackgroundWork& background = background_work());
  ~Dispatcher();

  const std::vector<CommandSpec>& table() const { return table_; }
  const CommandSpec* find(std::string_view name) const;

  // Answers false, without calling `respond`, when no command has this name. With
  // `items`, a body that makes a long list may hand its items there as it makes them
  // (see ListSink), always before `respond` is called.
  bool invoke(std::string_view name, CallBody body, Responder respond, ListSink items = {});

  // Leaving the program: from now on every call is refused ("The program is
  // closing"), and this waits up to `limit` for the calls already running to answer,
  // then, within the same limit, for the background work they started (a sync run
  // goes on writing after its call answered), which takes no new work either.
  // Answers whether everything ended.
  bool drain(std::chrono::milliseconds limit);

 private:
  // `call_body` is the call's own until it answers: its body may take values out of it.
  static Outcome run(const CommandSpec& spec, CallBody& call_body, CommandContext& ctx,
                     const ListSink& items);
  void start_deferred(const CommandSpec& spec, CallBody& call_body, Responder respond);
  bool enter();
  void leave();

  CommandContext& ctx_;
  std::vector<CommandSpec> table_;
  // Names grouped by length: a name of a length no command has is refused at once,
  // and otherwise only the names of that length are compared.
  std::vector<std::vector<const CommandSpec*>> by_length_;

  std::mutex mu_;
  std::condition_variable idle_cv_;
  unsigned running_ = 0;
  bool closing_ = false;

  std::unique_ptr<TaskPool> workers_;
  std::unique_ptr<TaskPool> blocking_;
  std::unique_ptr<TaskPool> serial_;
  std::unique_ptr<TaskPool> own_threads_;
  BackgroundWork& background_;
};

}  // namespace penrik::dispatch

namespace penrik {
// The shell holds the dispatcher by this name.
using dispatch::Dispatcher;
}  // namespace penrik
