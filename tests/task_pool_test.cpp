/*
 * Checks two ways of running work on other threads: background jobs that a closing owner waits
 * for, up to a limit, and a group of workers that runs next to the caller's own part. Atomic flags
 * steer the jobs, so a test knows a job is inside its body before it acts on it. Where jobs wait
 * on one another their waits are bounded, so running them in turn ends in a failed check and not
 * in a deadlock.
 */
#include "lib/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>


namespace penrik {
namespace {

using namespace std::chrono_literals;

void wait_for(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(1ms);
}

TEST(BackgroundWork, CloseWaitsForRunningJobsAndRefusesNewOnes) {
  BackgroundWork work;
  std::atomic<bool> started{false}, release{false}, wrote{false};
  ASSERT_TRUE(work.start([&] {
    started = true;
    wait_for(release);
    wrote = true;
  }));
  wait_for(started);
  // close blocks until the job ends, so it gets its own thread while this one goes on to release
  // the job.
  auto closed = std::async(std::launch::async, [&] { return work.close(10s); });
  EXPECT_EQ(closed.wait_for(100ms), std::future_status::timeout) << "close left a job running";

  std::atomic<bool> late_ran{false};
  EXPECT_FALSE(work.start([&] { late_ran = true; }));
  release = true;
  EXPECT_TRUE(closed.get());
  EXPECT_TRUE(wrote);
  // Gives a late job, had it been accepted after all, time to show itself.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(late_ran);
}

TEST(BackgroundWork, CloseGivesUpOnAJobThatHangs) {
  BackgroundWork work;
  std::atomic<bool> started{false}, release{false};
  ASSERT_TRUE(work.start([&] {
    started = true;
    wait_for(release);
  }));
  wait_for(started);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(work.close(50ms));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_GE(took, 50ms);
  EXPECT_LT(took, 2s);
  release = true;  // the destructor waits for it
}

// Two runs for different folders go on side by side: neither waits for the other.
TEST(BackgroundWork, JobsRunSideBySide) {
  BackgroundWork work;
  std::atomic<bool> first{false}, second{false};
  std::promise<void> both;
  std::atomic<int> done{0};
  auto finish = [&] {
    // The atomic count reaches 2 for just one of the jobs, so the promise is set once; setting it
    // twice would throw.
    if (++done == 2) both.set_value();
  };
  ASSERT_TRUE(work.start([&] {
    first = true;
    // 5000 sleeps of 1 ms take at least 5 s, so jobs run in turn would miss the 2 s limit below.
    for (int i = 0; i < 5000 && !second; ++i) std::this_thread::sleep_for(1ms);
    finish();
  }));
  ASSERT_TRUE(work.start([&] {
    second = true;
    for (int i = 0; i < 5000 && !first; ++i) std::this_thread::sleep_for(1ms);
    finish();
  }));
  ASSERT_EQ(both.get_future().wait_for(2s), std::future_status::ready);
  EXPECT_TRUE(first && second);
  EXPECT_TRUE(work.close(5s));
}

// The workers and the caller's part wait on one another: they must all run at once.
TEST(RunAlongside, RunsTheWorkersAndTheCallersPartSideBySide) {
  std::atomic<int> workers_in{0};
  std::atomic<bool> caller_in{false};
  std::atomic<int> met{0};
  auto run = std::async(std::launch::async, [&] {
    run_alongside(
        3,
        [&] {
          ++workers_in;
          for (int i = 0; i < 5000 && !caller_in; ++i) std::this_thread::sleep_for(1ms);
          if (caller_in) ++met;
        },
        [&] {
          caller_in = true;
          for (int i = 0; i < 5000 && workers_in < 3; ++i) std::this_thread::sleep_for(1ms);
          if (workers_in == 3) ++met;
        });
  });
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  // Three workers and the caller's part each count themselves once they have seen the other side:
  // 3 + 1 = 4.
  EXPECT_EQ(met, 4);
}

}  // namespace
}  // namespace penrik
