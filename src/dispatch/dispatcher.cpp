#include "dispatch/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <exception>
#include <thread>

namespace penrik::dispatch {

namespace {
// However many calls hang on an unreachable share, a new call still finds a worker;
// the cap only bounds the threads a storm of such calls can start.
constexpr unsigned kMaxWorkers = 64;
}  // namespace

Dispatcher::Dispatcher(CommandContext& ctx, std::vector<CommandSpec> table, unsigned workers,
                       BackgroundWork& background)
    : ctx_(ctx), table_(std::move(table)), background_(background) {
  for (const auto& spec : table_) {
    if (by_length_.size() <= spec.name.size()) by_length_.resize(spec.name.size() + 1);
    by_length_[spec.name.size()].push_back(&spec);
  }
  if (workers == 0) workers = std::max(4u, std::thread::hardware_concurrency());
  workers_ = std::make_unique<TaskPool>(workers, std::max(workers, kMaxWorkers));
  blocking_ = std::make_unique<TaskPool>(std::max(8u, workers * 2), 2 * kMaxWorkers);
  serial_ = std::make_unique<TaskPool>(1);
  // A call that waits long (a sign-in in the browser) takes a worker no other call
  // needs: the pool grows by one for each such call that finds every worker busy.
  own_threads_ = std::make_unique<TaskPool>(1, kMaxWorkers, std::chrono::seconds(1));
}

// A call on a thread of its own still reports back here when it ends; wait for it.
Dispatcher::~Dispatcher() {
  std::unique_lock lock(mu_);
  closing_ = true;
  idle_cv_.wait(lock, [this] { return running_ == 0; });
}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  if (name.size() >= by_length_.size()) return nullptr;
  for (const CommandSpec* spec : by_length_[name.size()]) {
    if (spec->name == name) return spec;
  }
  return nullptr;
}

Outcome Dispatcher::run(const CommandSpec& spec, CallBody& call_body, CommandContext& ctx,
                        const ListSink& items) {
  Json records;
  if (auto rejection = check_args(spec, call_body, records)) return Outcome::error(*rejection);
  if (!spec.body) return Outcome::error(fmt::format("{} is not available yet", spec.name));
  // A failure inside one body rejects that call and nothing else.
  try {
    return spec.body(Args(spec, call_body, std::move(records), items ? &items : nullptr), ctx);
  } catch (const UndeclaredArgument& e) {
    return Outcome::error(fmt::format("invalid args for command `{}`: {}", spec.name, e.what()));
  } catch (const std::exception& e) {
    return Outcome::error(fmt::format("Internal error in {}: {}", spec.name, e.what()));
  } catch (...) {
    return Outcome::error(fmt::format("Internal error in {}", spec.name));
  }
}

bool Dispatcher::enter() {
  std::lock_guard lock(mu_);
  if (closing_) return false;
  ++running_;
  return true;
}

void Dispatcher::leave() {
  std::lock_guard lock(mu_);
  if (--running_ == 0) idle_cv_.notify_all();
}

bool Dispatcher::invoke(std::string_view name, CallBody call_body, Responder respond,
                        ListSink items) {
  const CommandSpec* spec = find(name);
  if (spec == nullptr) return false;
  if (!enter()) {
    respond(Outcome::error(std::string(kClosing)));
    return true;
  }
  if (spec->mode == RunMode::Main) {
    if (spec->deferred) {
      start_deferred(*spec, call_body, std::move(respond));
      return true;
    }
    respond(run(*spec, call_body, ctx_, items));
    leave();
    return true;
  }
  // The table never changes after construction, so the task may keep a pointer to
  // its row.
  auto job = [this, spec, call_body = std::move(call_body), respond = std::move(respond),
              items = std::move(items)]() mutable {
    if (spec->deferred) {
      start_deferred(*spec, call_body, std::move(respond));
      return;
    }
    respond(run(*spec, call_body, ctx_, items));
    leave();
  };
  switch (spec->mode) {
    case RunMode::Task:
      workers_->post(std::move(job));
      break;
    case RunMode::TaskPool:
      blocking_->post(std::move(job));
      break;
    case RunMode::Serial:
      serial_->post(std::move(job));
      break;
    case RunMode::TaskThread:
      own_threads_->post(std::move(job));
      break;
    case RunMode::Main:
      break;
  }
  return true;
}

// The call counts as running until its body answers, whenever and wherever that is.
void Dispatcher::start_deferred(const CommandSpec& spec, CallBody& call_body,
                                Responder respond) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  Responder once = [this, answered, respond = std::move(respond)](Outcome outcome) {
    if (answered->exchange(true)) return;
    respond(std::move(outcome));
    leave();
  };
  Json records;
  if (auto rejection = check_args(spec, call_body, records)) {
    once(Outcome::error(*rejection));
    return;
  }
  try {
    spec.deferred(Args(spec, call_body, std::move(records)), ctx_, once);
  } catch (const UndeclaredArgument& e) {
    once(Outcome::error(fmt::format("invalid args for command `{}`: {}", spec.name, e.what())));
  } catch (const std::exception& e) {
    once(Outcome::error(fmt::format("Internal error in {}: {}", spec.name, e.what())));
  } catch (...) {
    once(Outcome::error(fmt::format("Internal error in {}", spec.name)));
  }
}

bool Dispatcher::drain(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  bool answered;
  {
    std::unique_lock lock(mu_);
    closing_ = true;
    answered = idle_cv_.wait_until(lock, until, [this] { return running_ == 0; });
  }
  // A call still running may yet start background work; it is refused from here on.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      until - std::chrono::steady_clock::now());
  const bool ended = background_.close(std::max(left, std::chrono::milliseconds(0)));
  return answered && ended;
}

}  // namespace penrik::dispatch
