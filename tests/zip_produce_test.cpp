/*
 * Checks that entries made on several threads reach the consumer in index order and that the first
 * failure by index ends the run. A helper runs the producer with a maker whose delays shrink as
 * the index grows, and records what is handed over and the outcome. A table of cases then compares
 * both with what is expected.
 */
#include "backup/zip_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace penrik::backup {
namespace {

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
        // Of 6 entries, entry 0 sleeps 1200 µs and entry 5 only 200 µs, so later ones tend to be
        // ready first.
        std::this_thread::sleep_for(std::chrono::microseconds((count - i) * 200));
        if (failing.contains(i)) return Error{"entry " + std::to_string(i) + " failed"};
        // An empty optional is a success without an entry: the index is skipped and the run goes
        // on.
        if (left_out.contains(i)) return std::optional<DeflatedEntry>{};
        return std::optional<DeflatedEntry>{entry(i)};
      },
      [&](std::size_t i, DeflatedEntry& e) -> Result<void> {
        EXPECT_EQ(e.name, std::to_string(i));
        // Appended without a lock, which relies on the consumer's calls not overlapping.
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

}  // namespace
}  // namespace penrik::backup
