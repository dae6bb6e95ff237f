#pragma once
// The one way the program runs work in parallel: a pool of worker threads that runs
// queued jobs in order of arrival. It keeps `min_threads` workers and, while every
// worker is busy (a call waiting on a dead network share, for instance), starts
// another for a new job, up to `max_threads`; those extra workers end after a while
// without work. A pool of one thread is a serial executor: jobs run one after
// another, in order.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace penrik {

class TaskPool {
 public:
  explicit TaskPool(unsigned min_threads, unsigned max_threads = 0,
                    std::chrono::milliseconds idle_end = std::chrono::seconds(30));
  ~TaskPool();  // finishes the queued jobs, then joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> job);

  // Workers alive now (for tests and diagnostics).
  unsigned threads() const;

 private:
  void run(bool extra);
  const unsigned min_threads_;
  const unsigned max_threads_;
  const std::chrono::milliseconds idle_end_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable ended_cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  unsigned alive_ = 0;
  unsigned idle_ = 0;
  std::vector<std::thread> threads_;  // the permanent workers
};

// A pool shared by the whole process for short helper work (the parallel loops
// below, the shell's background reads); it grows like any other.
TaskPool& background_pool();

// Work that goes on after the call that started it has answered (a sync run, for
// instance), each job on a worker of its own pool. It is counted until it ends, so that
// leaving the program can refuse new work and wait, within a bound, for the jobs
// still writing.
class BackgroundWork {
 public:
  explicit BackgroundWork(unsigned max_threads = 64);
  ~BackgroundWork();  // waits for the jobs still running
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  // Starts `job`; false, without running it, once closed.
  [[nodiscard]] bool start(std::function<void()> job);

  // From now on every start is refused; waits up to `limit` for the jobs already
  // running and answers whether they all ended.
  bool close(std::chrono::milliseconds limit);

 private:
  void ended();
  std::mutex mu_;
  std::condition_variable ended_cv_;
  unsigned running_ = 0;
  bool closed_ = false;
  TaskPool pool_;  // last: its workers end before the count they report to
};

// The process's background work (sync runs).
BackgroundWork& background_work();

// Calls `fn(i)` for every i below `count` on the calling thread and helpers of the
// background pool, and returns when all calls are done. The first exception is
// rethrown here. A helper that is slow to start only leaves its share to the others.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& fn);

// Runs `worker` on `threads` threads of their own while the caller runs `own` (if
// given), and returns once all have ended. For work whose parts wait on one another,
// such as a writer and the workers that feed it, which parallel_for cannot promise to
// run side by side (the archive writer's long compressing loops also measured slower
// on the pool's workers).
void run_alongside(unsigned threads, const std::function<void()>& worker,
                   const std::function<void()>& own = {});

}  // namespace penrik
