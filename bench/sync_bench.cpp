// The sync on 10,000 notes, each figure beside a floor measured in the same run: the
// folder listing beside `find | xargs md5sum`; a first run into an empty hub beside
// `rsync -a --fsync` and `cp -r`; a run with nothing changed beside hashing both
// trees; the pending query beside a `find` of the times; and peak memory for that
// tree and for one with the same number of files at five times the bytes. The trees
// lie in the build folder, on its file system. `sync_bench --list DIR` lists once,
// `sync_bench --run KB HUB` runs once; both print their own peak memory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/kb_notes_gen.h"
#include "sync/folder_remote.h"
#include "sync/pending.h"
#include "sync/sync_run.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

long peak_rss_kb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The type of the file system holding `p`, from the longest mount point above it.
std::string fs_type(const fs::path& p) {
  std::ifstream mounts("/proc/self/mounts");
  std::string dev, point, type, rest, best_type = "unknown";
  std::size_t best = 0;
  const std::string s = fs::canonical(p).string();
  while (mounts >> dev >> point >> type && std::getline(mounts, rest)) {
    if (s.rfind(point, 0) == 0 && point.size() >= best) {
      best = point.size();
      best_type = type;
    }
  }
  return best_type;
}

// Spawns argv with the given stdin and stdout descriptors (-1: inherit); answers the pid.
pid_t spawn(std::vector<std::string> args, int in, int out, int close_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double list_ms(const fs::path& root) {
  auto t0 = Clock::now();
  auto listing = penrik::sync::FolderRemote(root).list_files();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!listing.ok()) {
    std::fprintf(stderr, "listing failed: %s\n", listing.error().message.c_str());
    std::exit(1);
  }
  return ms;
}

// find DIR... -type f -print0 | xargs -0 md5sum > /dev/null, as two spawned programs.
double floor_ms(const std::vector<fs::path>& roots) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<std::string> find_args = {"find"};
  for (const auto& r : roots) find_args.push_back(r.string());
  find_args.insert(find_args.end(), {"-type", "f", "-print0"});
  auto t0 = Clock::now();
  pid_t find = spawn(find_args, -1, pipe_fds[1], pipe_fds[0]);
  pid_t sum = spawn({"xargs", "-0", "md5sum"}, pipe_fds[0], null_fd, pipe_fds[1]);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  int a = wait_for(find), b = wait_for(sum);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ::close(null_fd);
  if (a != 0 || b != 0) std::fprintf(stderr, "find/xargs md5sum failed (%d, %d)\n", a, b);
  return ms;
}

// One program's time, its output sent to /dev/null.
double program_ms(std::vector<std::string> args) {
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  auto t0 = Clock::now();
  int rc = wait_for(spawn(std::move(args), -1, null_fd));
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ::close(null_fd);
  if (rc != 0) std::fprintf(stderr, "a floor program failed (%d)\n", rc);
  return ms;
}

// One folder run of KB with HUB through run_sync, as the page's command starts it.
double run_ms(const fs::path& kb, const fs::path& hub, std::uint64_t parallel) {
  penrik::sync::FolderRemote local(kb), remote(hub);
  penrik::sync::SyncRunOptions options;
  options.parallel = parallel;
  auto t0 = Clock::now();
  auto r = penrik::sync::run_sync(kb.string(), hub.string(), local, remote, "bench 1", options);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  if (!r.ok()) {
    std::fprintf(stderr, "run failed: %s\n", r.error().message.c_str());
    std::exit(1);
  }
  return ms;
}

// Peak memory of one child mode (`--list DIR` or `--run KB HUB`) in a fresh process, in kB.
long child_peak_kb(std::vector<std::string> mode) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  mode.insert(mode.begin(), fs::read_symlink("/proc/self/exe").string());
  pid_t pid = spawn(mode, -1, fds[1], fds[0]);
  ::close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fds[0]);
  if (wait_for(pid) != 0) return -1;
  return std::strtol(out.c_str(), nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--list") {
    list_ms(argv[2]);
    std::printf("%ld\n", peak_rss_kb());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--run") {
    run_ms(argv[2], argv[3], 3);
    std::printf("%ld\n", peak_rss_kb());
    return 0;
  }
  const fs::path build = fs::read_symlink("/proc/self/exe").parent_path();
  std::string pattern = (build / "sync-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path scratch = pattern;
  const fs::path small = scratch / "notes", large = scratch / "notes-x5";
  fs::create_directories(small);
  fs::create_directories(large);
  const auto small_bytes = penrik::bench::write_notes(small, 10'000, 5'000);
  const auto large_bytes = penrik::bench::write_notes(large, 10'000, 25'000);
  std::printf("file system of the build folder: %s\n", fs_type(scratch).c_str());
  std::printf("trees: 10000 notes, %.1f MB and %.1f MB\n", small_bytes / 1e6, large_bytes / 1e6);

  // Warm the page cache for both readers alike, then take the best of three.
  floor_ms({small});
  list_ms(small);
  double best_list = 1e300, best_floor = 1e300;
  for (int i = 0; i < 3; ++i) {
    best_list = std::min(best_list, list_ms(small));
    best_floor = std::min(best_floor, floor_ms({small}));
  }
  std::printf("list_files:                          %8.1f ms\n", best_list);
  std::printf("find -print0 | xargs -0 md5sum floor: %8.1f ms  (goal: list_files no slower)\n",
              best_floor);

  const long peak_small = child_peak_kb({"--list", small.string()});
  const long peak_large = child_peak_kb({"--list", large.string()});
  std::printf(
      "peak memory of a listing: %ld kB (%.0f MB tree), %ld kB (%.0f MB tree), %+.1f%% "
      "(goal: within 10%%)\n",
      peak_small, small_bytes / 1e6, peak_large, large_bytes / 1e6,
      peak_small > 0 ? 100.0 * (peak_large - peak_small) / peak_small : 0.0);

  // Runs keep their state in a data folder of their own.
  setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  std::printf("\nfirst sync into an empty hub (each includes the lock's fixed 900 ms pause):\n");
  for (std::uint64_t workers : {3, 8}) {
    std::printf("  run_sync, %llu workers:             %8.1f ms\n", (unsigned long long)workers,
                run_ms(small, scratch / fmt::format("hub-{}", workers), workers));
  }
  const double rsync = program_ms(
      {"rsync", "-a", "--fsync", small.string() + "/", (scratch / "rsync-copy").string()});
  const double cp = program_ms({"cp", "-r", small.string(), (scratch / "cp-copy").string()});
  std::printf(
      "  rsync -a --fsync floor:             %8.1f ms  (goal: at most 1.5 times at 3 workers)\n",
      rsync);
  std::printf("  cp -r reference:                    %8.1f ms\n", cp);

  const fs::path hub = scratch / "hub-3";
  run_ms(small, hub, 3);
  const double unchanged = run_ms(small, hub, 3);
  const double both_floor = floor_ms({small, hub});
  const double bare_find = program_ms({"find", small.string(), hub.string(), "-type", "f"});
  std::printf("\nrun with nothing changed:            %8.1f ms\n", unchanged);
  std::printf("  find KB HUB | xargs md5sum floor:   %8.1f ms  (goal: no slower)\n", both_floor);
  std::printf("  bare find walk:                     %8.1f ms\n", bare_find);

  auto t0 = Clock::now();
  auto pending = penrik::sync::scan_pending(small.string(), hub.string());
  const double pending_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  const double times = program_ms({"find", small.string(), "-type", "f", "-printf", "%T@\\n"});
  std::printf("\nsync_pending, unchanged tree:        %8.1f ms  (%zu pending)\n", pending_ms,
              pending.ok() ? pending->pending.size() : 0);
  std::printf("  find -printf '%%T@' floor:           %8.1f ms  (goal: at most 1.5 times)\n",
              times);

  const long run_small = child_peak_kb({"--run", small.string(), (scratch / "hub-m1").string()});
  const long run_large = child_peak_kb({"--run", large.string(), (scratch / "hub-m5").string()});
  std::printf(
      "\npeak memory of a first run: %ld kB (%.0f MB tree), %ld kB (%.0f MB tree), %+.1f%% "
      "(goal: within 10%%)\n",
      run_small, small_bytes / 1e6, run_large, large_bytes / 1e6,
      run_small > 0 ? 100.0 * (run_large - run_small) / run_small : 0.0);

  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
