/*
 * Looks a command up by name, checks its arguments and hands the call to its body, on the caller's
 * thread or on the thread its mode selects. A command has either an ordinary body, whose returned
 * outcome is passed to the responder, or a deferred one, which receives the responder itself.
 * Bodies must all be set before the first call, because running jobs point into the maps without a
 * lock.
 */
#include "lib/dispatcher.h"

#include <fmt/format.h>

#include <exception>
#include <thread>

namespace penrik {

Dispatcher::Dispatcher(CommandContext& ctx, unsigned workers) : ctx_(ctx) {
  // The core count may be reported as 0, which the minimum of 4 covers. With 16 cores this gives
  // 16 workers and, below, 32 blocking threads.
  if (workers == 0) workers = std::max(4u, std::thread::hardware_concurrency());
  workers_ = std::make_unique<TaskPool>(workers);
  blocking_ = std::make_unique<TaskPool>(std::max(8u, workers * 2));
}

void Dispatcher::set_body(std::string_view name, Body body) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) throw std::logic_error(fmt::format("no command named {}", name));
  // Setting one kind of body removes the other, so the latest registration wins. The key is the
  // table's own name, which outlives the caller's view.
  deferred_.erase(spec->name);
  bodies_[spec->name] = std::move(body);
}

void Dispatcher::set_deferred_body(std::string_view name, DeferredBody body) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) throw std::logic_error(fmt::format("no command named {}", name));
  bodies_.erase(spec->name);
  deferred_[spec->name] = std::move(body);
}

Outcome Dispatcher::run(const CommandSpec& spec, const Body* body, const CallBody& call_body,
                        CommandContext& ctx) {
  Json records;
  if (auto rejection = check_args(spec, call_body, records)) return Outcome::error(*rejection);
  if (body == nullptr) return Outcome::error(fmt::format("{} is not available yet", spec.name));
  // A failure inside one body rejects that call and nothing else.
  try {
    // Args refers to the call's body instead of copying it, which works because the body finishes
    // before this returns.
    return (*body)(Args(call_body, std::move(records)), ctx);
  } catch (const std::exception& e) {
    return Outcome::error(fmt::format("Internal error in {}: {}", spec.name, e.what()));
  } catch (...) {
    return Outcome::error(fmt::format("Internal error in {}", spec.name));
  }
}

bool Dispatcher::invoke(std::string_view name, CallBody call_body, Responder respond) {
  const CommandSpec* spec = find_command(name);
  if (spec == nullptr) return false;
  // Deferred bodies are looked for first, and their arguments are checked inside the job, on the
  // thread that runs it.
  if (auto d = deferred_.find(spec->name); d != deferred_.end()) {
    // The job owns the call's body and the responder, since this function may return before it
    // runs.
    auto start = [spec, deferred = &d->second, &ctx = ctx_, call_body = std::move(call_body),
                  respond = std::move(respond)]() mutable {
      Json records;
      if (auto rejection = check_args(*spec, call_body, records)) {
        respond(Outcome::error(*rejection));
        return;
      }
      (*deferred)(Args(call_body, std::move(records)), ctx, std::move(respond));
    };
    if (spec->mode == RunMode::Main) {
      start();
    } else {
      post(spec->mode, std::move(start));
    }
    return true;
  }
  auto it = bodies_.find(spec->name);
  const Body* body = it == bodies_.end() ? nullptr : &it->second;

  if (spec->mode == RunMode::Main) {
    respond(run(*spec, body, call_body, ctx_));
    return true;
  }
  // Bodies are registered before the first call and never change, so the task
  // may keep a pointer to its body.
  auto job = [spec, body, &ctx = ctx_, call_body = std::move(call_body),
              respond = std::move(respond)]() mutable {
    respond(run(*spec, body, call_body, ctx));
  };
  post(spec->mode, std::move(job));
  return true;
}

void Dispatcher::post(RunMode mode, std::function<void()> job) {
  switch (mode) {
    case RunMode::Task: workers_->post(std::move(job)); break;
    case RunMode::TaskPool: blocking_->post(std::move(job)); break;
    // Nothing joins this thread, so the context and this dispatcher must outlive its job.
    case RunMode::TaskThread: std::thread(std::move(job)).detach(); break;
    case RunMode::Main: break;
  }
}

}  // namespace penrik
