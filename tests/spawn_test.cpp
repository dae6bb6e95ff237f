/*
 * Starts real programs with spawn_detached and judges them from outside. A shell script reports
 * through a marker file which descriptors it was given, and /proc shows whether the ended child
 * was reaped. Failed starts are checked by the error text they return.
 */
#include "platform/gio/spawn.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/files_scratch.h"
#include "support/main_loop.h"

namespace penrik::platform {
namespace {

namespace fs = std::filesystem;
using testing::get_file;
using testing::pump_until;

// Children of this process that ended and were not reaped.
int zombie_children() {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = get_file(entry.path() / "stat");
    // A stat line reads "pid (name) state parent ...", and the name may itself hold spaces or
    // brackets, so parsing starts after the last one: "42 (a) b) Z 7" gives state Z and parent 7.
    // Entries of /proc without a stat file read as empty and are skipped.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    std::istringstream rest(stat.substr(close + 1));
    rest >> state >> parent;
    if (parent == ::getpid() && state == 'Z') ++found;
  }
  return found;
}

// The child sees only the standard three descriptors, quiet ones on /dev/null, and
// is reaped once it ends.
TEST(SpawnDetached, StartsWithOnlyTheStandardDescriptorsAndIsReaped) {
  testing::ScratchDir dir;
  constexpr int kLeaked = 57;  // open in this process, not marked close-on-exec
  // dup2 leaves close-on-exec off on the copy, so a plain fork and exec would pass 57 on.
  ASSERT_EQ(::dup2(STDIN_FILENO, kLeaked), kLeaked);
  auto marker = dir.path() / "marker";
  std::string script =
      "test -e /proc/$$/fd/57 && fd=inherited || fd=closed; "
      "out=$(readlink /proc/$$/fd/1); echo \"$fd $out\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";
  // After the script, "sh" becomes $0 and the marker path $1. The script renames a finished file
  // into place, so the marker is never seen half written.
  auto started = spawn_detached({"sh", "-c", script, "sh", marker.string()},
                                {.search_path = true, .quiet = true});
  ::close(kLeaked);
  ASSERT_TRUE(started.ok()) << started.error().message;
  // The marker appears before the shell has ended, so reaping is waited for as well.
  ASSERT_TRUE(pump_until([&] { return fs::exists(marker) && zombie_children() == 0; }))
      << "marker: " << fs::exists(marker) << ", unreaped children: " << zombie_children();
  EXPECT_EQ(get_file(marker), "closed /dev/null\n");
}

TEST(SpawnDetached, AProgramThatCannotStartIsAnErrorNamingIt) {
  testing::ScratchDir dir;
  const std::string missing = (dir.path() / "no-such-program").string();
  struct Case {
    std::vector<std::string> argv;
    SpawnOptions options;
    std::string names;
  } cases[] = {
      {{missing}, {}, missing},
      {{missing, "--flag"}, {.search_path = true}, missing},
      {{"sh", "-c", "true"}, {}, "sh"},  // a bare name is not looked up unless asked
      {{"penrik-no-such-tool-on-path"}, {.search_path = true}, "penrik-no-such-tool-on-path"},
      {{}, {}, "No program to start"},
  };
  for (const auto& c : cases) {
    auto started = spawn_detached(c.argv, c.options);
    ASSERT_FALSE(started.ok()) << c.names;
    // Each message must contain the program's name, or for an empty argv the fixed text.
    EXPECT_NE(started.error().message.find(c.names), std::string::npos) << started.error().message;
  }
}

}  // namespace
}  // namespace penrik::platform
