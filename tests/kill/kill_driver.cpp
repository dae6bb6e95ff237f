/*
 * Runs a scene once in this process to count its write points, then starts this same test binary
 * again for each chosen point. Environment variables lead the child to the disabled test, which
 * looks the scene up by name and runs only its operate step. The parent prepares a fresh folder
 * beforehand and runs the scene's checks on it afterwards.
 */
#include "kill/kill_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <regex>

#include "lib/write_point.h"
#include "support/files_scratch.h"
#include "support/sync_data_home.h"
#include "support/sync_spawn.h"

namespace penrik::testing {

namespace fs = std::filesystem;

// The child: runs the scene named in its environment until its write point kills it.
TEST(DISABLED_KillScene, Run) {
  const char* name = std::getenv("PENRIK_KILL_SCENE");
  const char* dir = std::getenv("PENRIK_KILL_DIR");
  ASSERT_TRUE(name && dir);
  const KillScene* scene = find_kill_scene(name);
  ASSERT_NE(scene, nullptr) << name;
  scene->operate(dir);
}

long kill_at_every_write(const KillScene& scene, long part, long parts) {
  long total = 0;
  {
    ScratchDir dir;
    DataHome home(dir / "data");
    scene.prepare(dir.path());
    // Read after prepare, so its writes stay out of the total; the child numbers only those of
    // operate.
    const auto before = write_points_passed();
    scene.operate(dir.path());
    total = static_cast<long>(write_points_passed() - before);
  }
  EXPECT_GT(total, 0) << scene.name << " passed no write point";
  const std::string exe = fs::read_symlink("/proc/self/exe").string();
  long covered = 0;
  for (long n = 1; n <= total && !::testing::Test::HasFatalFailure(); ++n) {
    // With part 1 of 3 this takes points 1, 4, 7; part must lie below parts, or no point matches.
    if (n % parts != part) continue;
    ++covered;
    SCOPED_TRACE(scene.name + ": killed at write point " + std::to_string(n) + " of " +
                 std::to_string(total));
    ScratchDir dir;
    DataHome home(dir / "data");
    scene.prepare(dir.path());
    auto child = run_program(
        {exe, "--gtest_filter=DISABLED_KillScene.Run", "--gtest_also_run_disabled_tests"},
        {"XDG_DATA_HOME=" + (dir / "data").string(), "PENRIK_KILL_SCENE=" + scene.name,
         "PENRIK_KILL_DIR=" + dir.str(), "PENRIK_KILL_AT_WRITE=" + std::to_string(n)});
    EXPECT_EQ(child.status, -1) << "the child was not killed:\n" << child.out;
    scene.after_kill(dir.path());
    scene.next_run(dir.path());
  }
  std::cout << "[ kill points ] " << scene.name << ": " << covered << " of " << total << "\n";
  ::testing::Test::RecordProperty("kill_points", std::to_string(covered));
  return covered;
}

std::string temp_name_in(const std::string& listing_json) {
  // Barring quotes and slashes yields the bare name: "/a/x.part" gives x.part, while x.partial
  // does not match.
  static const std::regex temp(R"re([^"/]*\.part\b)re");
  std::smatch m;
  return std::regex_search(listing_json, m, temp) ? m.str() : std::string();
}

}  // namespace penrik::testing
