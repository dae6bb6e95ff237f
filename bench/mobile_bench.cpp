// Figures for the phone layout's folder listing: one level of 10,000 notes of about
// 5 KB (one in ten a project plan) listed by the command, beside the system's own
// tools doing the same work: `find` listing the level with times, then `head -c`
// reading every ".md" whole on all cores.
//
//   cmake --build DIR --target bench_mobile_bench && DIR/bench_mobile_bench [folder]
//
// Without a folder the notes go into a private folder that is removed afterwards; with
// one they go into "{folder}/notes" and stay (bench/mobile_list.mjs lists them in the page).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kb_notes_gen.h"
#include "mobile/listing.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kNotes = 10'000;
constexpr int kRuns = 7;

// Runs a program by its argument vector with standard output sent to `out`.
int run(std::vector<std::string> args, const std::string& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double time_ms(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const bool keep = argc > 1;
  fs::path root;
  if (keep) {
    root = argv[1];
    fs::create_directories(root);
  } else {
    std::string tmpl = (fs::temp_directory_path() / "penrik-mobile-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    root = tmpl;
  }
  const fs::path dir = root / "notes";
  fs::create_directory(dir);

  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i < kNotes; ++i) {
    std::string text = penrik::bench::note_text(rng, i, 5000);
    if (i % 10 == 0) text += "\n```penrik-plan\n- [ ] task\n```\n";
    auto path = dir / fmt::format("note-{:05}.md", i);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    if (::write(fd, text.data(), text.size()) < 0) return 1;
    ::close(fd);
  }

  const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
  const std::string list_file = (root / "md-list").string();
  std::vector<double> native, peer;
  std::size_t plans = 0;
  for (int r = 0; r < kRuns; ++r) {
    native.push_back(time_ms([&] {
      auto listed = penrik::mobile::list_dir(dir.string());
      plans = 0;
      if (listed)
        for (const auto& e : *listed) plans += e["isPlan"].get<bool>() ? 1 : 0;
    }));
    peer.push_back(time_ms([&] {
      run({"find", dir.string(), "-mindepth", "1", "-maxdepth", "1", "-printf", "%y %T@ %f\\n"},
          "/dev/null");
      run({"find", dir.string(), "-mindepth", "1", "-maxdepth", "1", "-name", "*.md", "-print0"},
          list_file);
      run({"xargs", "-0", "-a", list_file, "-P", cores, "-n", "256", "head", "-c", "134217728"},
          "/dev/null");
    }));
  }
  fmt::print("mobile_list_dir, {} notes of ~5 KB ({} plans), median of {} runs\n", kNotes, plans,
             kRuns);
  fmt::print("  native listing:             {:8.1f} ms\n", median(native));
  fmt::print("  find + head -c on {} cores:  {:8.1f} ms   (floor: native no slower)\n", cores,
             median(peer));
  std::error_code ec;
  if (keep) {
    fs::remove(list_file, ec);
  } else {
    fs::remove_all(root, ec);
  }
  return 0;
}
