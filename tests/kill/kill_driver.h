#pragma once
// The kill driver: runs one operation that writes the user's data in a child process
// that kills itself (SIGKILL) at its Nth write point, for every N the operation
// passes, and checks after each kill what must always hold.
#include <filesystem>
#include <functional>
#include <string>

namespace penrik::testing {

struct KillScene {
  std::string name;
  // Lays out the files as they are before the operation.
  std::function<void(const std::filesystem::path& dir)> prepare;
  // The operation itself; runs in the child, and in this process for the count.
  std::function<void(const std::filesystem::path& dir)> operate;
  // What must hold right after a kill at any point.
  std::function<void(const std::filesystem::path& dir)> after_kill;
  // The next run (a retry of the operation, or the next start) and the state it
  // must reach.
  std::function<void(const std::filesystem::path& dir)> next_run;
};

// Every scene, by name: the child process finds its scene here.
const KillScene* find_kill_scene(const std::string& name);

// Counts the scene's write points, then kills a child at each of them in turn and
// checks. A long scene may be covered in `parts` tests, each taking the points whose
// number leaves `part` when divided by `parts`. Answers the number of points covered.
long kill_at_every_write(const KillScene& scene, long part = 0, long parts = 1);

// The first temporary file's name ("….part") that a listing's answer shows, or "".
std::string temp_name_in(const std::string& listing_json);

}  // namespace penrik::testing
