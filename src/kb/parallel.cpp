#include "kb/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "lib/task_pool.h"

namespace penrik::kb {
namespace {

unsigned helper_count() {
  return std::max(1u, std::thread::hardware_concurrency()) - 1;
}

TaskPool* helpers() {
  static const unsigned count = helper_count();
  if (count == 0) return nullptr;
  static TaskPool pool(count);
  return &pool;
}

// Shared by the caller and its helpers. A helper that starts after the work is done
// finds nothing left and never touches `fn`, whose captures may be gone by then.
struct Work {
  std::size_t count = 0;
  std::size_t chunk = 1;
  const std::function<void(std::size_t)>* fn = nullptr;
  std::atomic<std::size_t> next{0};
  std::mutex mu;
  std::condition_variable cv;
  std::size_t done = 0;
  std::exception_ptr error;

  void run() {
    for (;;) {
      const std::size_t begin = next.fetch_add(chunk);
      if (begin >= count) return;
      const std::size_t end = std::min(count, begin + chunk);
      std::exception_ptr failure;
      try {
        for (std::size_t i = begin; i < end; ++i) (*fn)(i);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard lock(mu);
      if (failure && !error) error = failure;
      done += end - begin;
      if (done == count) cv.notify_all();
    }
  }
};

}  // namespace

void for_each_index(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  TaskPool* pool = helpers();
  const unsigned threads = pool == nullptr ? 1 : helper_count() + 1;
  auto work = std::make_shared<Work>();
  work->count = count;
  work->fn = &fn;
  // Small chunks keep the cores evenly busy; large enough to keep the counter cool.
  work->chunk = std::clamp<std::size_t>(count / (threads * 16), 1, 64);
  if (pool != nullptr && count > 1) {
    const std::size_t wanted = std::min<std::size_t>(threads - 1, (count - 1) / work->chunk);
    for (std::size_t i = 0; i < wanted; ++i) pool->post([work] { work->run(); });
  }
  work->run();
  std::unique_lock lock(work->mu);
  work->cv.wait(lock, [&] { return work->done == work->count; });
  if (work->error) std::rethrow_exception(work->error);
}

}  // namespace penrik::kb
