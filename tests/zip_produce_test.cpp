#include "backup/zip_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/task_pool.h"

namespace penrik::backup {
namespace {

using namespace std::chrono_literals;

DeflatedEntry entry(std::size_t i) {
  DeflatedEntry e;
  e.name = std::to_string(i);
  return e;
}

struct Produced {
  Result<void> outcome;
  std::vector<std::string> emitted;
};

// Entries that take longer the earlier they come; `left_out` are made as nothing and
// `failing` fail.
Produced produce(std::size_t count, unsigned threads, std::set<std::size_t> left_out = {},
                 std::set<std::size_t> failing = {}) {
  Produced p;
  p.outcome = produce_in_order(
      count, threads,
      [&](std::size_t i) -> Result<std::optional<DeflatedEntry>> {
        std::this_thread::sleep_for(std::chrono::microseconds((count - i) * 200));
        if (failing.contains(i)) return Error{"entry " + std::to_string(i) + " failed"};
        if (left_out.contains(i)) return std::optional<DeflatedEntry>{};
        return std::optional<DeflatedEntry>{entry(i)};
      },
      [&](std::size_t i, DeflatedEntry& e) -> Result<void> {
        EXPECT_EQ(e.name, std::to_string(i));
        p.emitted.push_back(e.name);
        return {};
      });
  return p;
}

TEST(ProduceInOrder, HandsEntriesOverInIndexOrderAndStopsAtTheFirstFailure) {
  const struct {
    std::size_t count;
    unsigned threads;
    std::set<std::size_t> left_out, failing;
    std::vector<std::string> emitted;
    std::string error;
  } cases[] = {
      {6, 4, {}, {}, {"0", "1", "2", "3", "4", "5"}, ""},
      {5, 1, {1, 3}, {}, {"0", "2", "4"}, ""},
      {40, 8, {}, {3, 30}, {"0", "1", "2"}, "entry 3 failed"},
      {0, 4, {}, {}, {}, ""},
  };
  for (const auto& c : cases) {
    Produced p = produce(c.count, c.threads, c.left_out, c.failing);
    EXPECT_EQ(p.emitted, c.emitted) << c.count;
    EXPECT_EQ(p.outcome ? std::string() : p.outcome.error().message, c.error) << c.count;
  }
}

// Every worker of the shared pool is busy elsewhere: the writer makes the entries
// itself rather than wait for a worker that never comes.
TEST(ProduceInOrder, FinishesWhenNoWorkerIsFree) {
  std::atomic<bool> release{false};
  // As many as the pool ever starts: a worker that frees up takes the next of these.
  const unsigned cap = std::max(1u, std::thread::hardware_concurrency()) * 4;
  for (unsigned i = 0; i < cap; ++i) {
    background_pool().post([&] {
      while (!release) std::this_thread::sleep_for(1ms);
    });
  }
  auto run = std::async(std::launch::async, [] { return produce(12, 4); });
  const bool finished = run.wait_for(10s) == std::future_status::ready;
  release = true;
  EXPECT_TRUE(finished);
  Produced p = run.get();
  EXPECT_TRUE(p.outcome);
  EXPECT_EQ(p.emitted.size(), 12u);
}

}  // namespace
}  // namespace penrik::backup
