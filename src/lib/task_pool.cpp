#include "lib/task_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>

namespace penrik {

TaskPool::TaskPool(unsigned min_threads, unsigned max_threads, std::chrono::milliseconds idle_end)
    : min_threads_(std::max(1u, min_threads)),
      max_threads_(std::max(std::max(1u, min_threads), max_threads)),
      idle_end_(idle_end) {
  threads_.reserve(min_threads_);
  std::lock_guard lock(mu_);
  for (unsigned i = 0; i < min_threads_; ++i) {
    ++alive_;
    ++idle_;
    threads_.emplace_back([this] { run(false); });
  }
}

TaskPool::~TaskPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  // Extra workers are detached; wait until they have left.
  ended_cv_.wait(lock, [this] { return alive_ == threads_.size(); });
  lock.unlock();
  for (auto& t : threads_) t.join();
}

void TaskPool::post(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  if (idle_ < jobs_.size() && alive_ < max_threads_) {
    ++alive_;
    ++idle_;  // counts as waiting until it takes its job
    try {
      std::thread([this] { run(true); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had now: the job waits for a worker that is there.
      --alive_;
      --idle_;
    }
  }
  cv_.notify_one();
}

unsigned TaskPool::threads() const {
  std::lock_guard lock(mu_);
  return alive_;
}

void TaskPool::run(bool extra) {
  // Every worker starts counted as waiting (see the constructor and post).
  std::unique_lock lock(mu_);
  for (;;) {
    bool woke = true;
    if (extra) {
      woke = cv_.wait_for(lock, idle_end_, [this] { return stopping_ || !jobs_.empty(); });
    } else {
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    }
    if (jobs_.empty() && (stopping_ || !woke)) break;
    if (jobs_.empty()) continue;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    ++idle_;
  }
  --idle_;
  if (extra) {
    --alive_;
    ended_cv_.notify_all();
  }
}

namespace {

std::atomic<TaskPool*> g_background{nullptr};
std::atomic<BackgroundWork*> g_work{nullptr};
std::once_flag g_fork_hook;

// A child made by fork has none of the parent's pool threads, and the copied locks
// and conditions may be in any state: it makes its own when it needs them.
void forget_after_fork() {
  g_background.store(nullptr);
  g_work.store(nullptr);
}

// The process's one object of `slot`, made by `make` on first use. It lives as long
// as the process: helpers may still run while it ends.
template <class T, class Make>
T& process_wide(std::atomic<T*>& slot, Make make) {
  if (T* held = slot.load()) return *held;
  std::call_once(g_fork_hook, [] { ::pthread_atfork(nullptr, nullptr, forget_after_fork); });
  T* fresh = make();
  T* expected = nullptr;
  if (!slot.compare_exchange_strong(expected, fresh)) {
    delete fresh;
    return *expected;
  }
  return *fresh;
}

}  // namespace

TaskPool& background_pool() {
  return process_wide(g_background, [] {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return new TaskPool(cores, cores * 4);
  });
}

BackgroundWork::BackgroundWork(unsigned max_threads) : pool_(1, max_threads) {}

BackgroundWork::~BackgroundWork() {
  std::unique_lock lock(mu_);
  closed_ = true;
  ended_cv_.wait(lock, [this] { return running_ == 0; });
}

bool BackgroundWork::start(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    ++running_;
  }
  // Counted as ended however the job leaves.
  struct Ended {
    BackgroundWork* work;
    ~Ended() { work->ended(); }
  };
  try {
    pool_.post([this, job = std::move(job)] {
      Ended ended{this};
      job();
    });
  } catch (...) {
    ended();
    throw;
  }
  return true;
}

void BackgroundWork::ended() {
  std::lock_guard lock(mu_);
  if (--running_ == 0) ended_cv_.notify_all();
}

bool BackgroundWork::close(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  closed_ = true;
  return ended_cv_.wait_for(lock, limit, [this] { return running_ == 0; });
}

// Leaving the program waits for it through close(), within a bound.
BackgroundWork& background_work() {
  return process_wide(g_work, [] { return new BackgroundWork(); });
}

namespace {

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

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  auto work = std::make_shared<Work>();
  work->count = count;
  work->fn = &fn;
  // Small chunks keep the cores evenly busy; large enough to keep the counter cool.
  work->chunk = std::clamp<std::size_t>(count / (threads * 16), 1, 64);
  if (threads > 1 && count > 1) {
    const std::size_t wanted = std::min<std::size_t>(threads - 1, (count - 1) / work->chunk);
    for (std::size_t i = 0; i < wanted; ++i) background_pool().post([work] { work->run(); });
  }
  work->run();
  std::unique_lock lock(work->mu);
  work->cv.wait(lock, [&] { return work->done == work->count; });
  if (work->error) std::rethrow_exception(work->error);
}

void run_alongside(unsigned threads, const std::function<void()>& worker,
                   const std::function<void()>& own) {
  std::vector<std::jthread> running;
  running.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) running.emplace_back(worker);
  if (own) own();
}  // the threads join here

}  // namespace penrik
