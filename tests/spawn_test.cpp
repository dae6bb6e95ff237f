#include "platform/gio/spawn.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace penrik::platform {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "penrik-spawn-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Children of this process that ended and were not reaped.
int zombie_children() {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = read_text(entry.path() / "stat");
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

template <class F>
bool pump_until(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The child sees only the standard three descriptors, quiet ones on /dev/null, and
// is reaped once it ends.
TEST(SpawnDetached, StartsWithOnlyTheStandardDescriptorsAndIsReaped) {
  TempDir dir;
  constexpr int kLeaked = 57;  // open in this process, not marked close-on-exec
  ASSERT_EQ(::dup2(STDIN_FILENO, kLeaked), kLeaked);
  auto marker = dir.path / "marker";
  std::string script =
      "test -e /proc/$$/fd/57 && fd=inherited || fd=closed; "
      "out=$(readlink /proc/$$/fd/1); echo \"$fd $out\" > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"";
  auto started = spawn_detached({"sh", "-c", script, "sh", marker.string()},
                                {.search_path = true, .quiet = true});
  ::close(kLeaked);
  ASSERT_TRUE(started.ok()) << started.error().message;
  ASSERT_TRUE(pump_until([&] { return fs::exists(marker) && zombie_children() == 0; }))
      << "marker: " << fs::exists(marker) << ", unreaped children: " << zombie_children();
  EXPECT_EQ(read_text(marker), "closed /dev/null\n");
}

TEST(SpawnDetached, AProgramThatCannotStartIsAnErrorNamingIt) {
  TempDir dir;
  const std::string missing = (dir.path / "no-such-program").string();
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
    EXPECT_NE(started.error().message.find(c.names), std::string::npos) << started.error().message;
  }
}

}  // namespace
}  // namespace penrik::platform
