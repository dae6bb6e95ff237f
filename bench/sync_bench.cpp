// The sync on 10,000 notes, each figure beside a floor measured in the same run: the
// folder listing beside `find | xargs md5sum`; a first run into an empty hub beside
// `rsync -a --fsync` and `cp -r`; a run with nothing changed beside hashing both
// trees; the pending query beside a `find` of the times; and peak memory for that
// tree and for one with the same number of files at five times the bytes. The trees
// lie in the build folder, on its file system. `sync_bench --list DIR` lists once,
// `sync_bench --run KB HUB` runs once; both print their own peak memory.
//
// Then Google Drive: 1,000 generated notes in folders, half of them with Thai names,
// through drive_sync's thread body against the stand-in Google server
// (tests/fake_google/server.mjs, so node must be on PATH), beside the folder remote on
// a copy of the same tree with the same workers: the first sync, the next run (nothing
// changed, but Drive's change list holds the first sync's own uploads, so it lists),
// and a run with nothing changed since the one before, each with its time and the
// server's count of requests and connections; once as the server answers, once with
// 20 ms added before every answer. `sync_bench --drive` runs only this part;
// SYNC_BENCH_SHOW_REQUESTS=1 prints every request the server saw.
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
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/kb_notes_gen.h"
#include "google/drive_sync.h"
#include "google/token_store.h"
#include "sync/folder_remote.h"
#include "sync/pending.h"
#include "sync/sync_run.h"
#include "tests/drive_fake_google.h"
#include "tests/support/fake_platform.h"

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

// --- Google Drive --------------------------------------------------------------------

constexpr std::size_t kDriveNotes = 1'000;
constexpr std::uint64_t kDriveWorkers = 3;
const char* const kDriveFolder = "penrik/kb";

// 1,000 notes of about 2 kB in ten folders, five of them and half the notes with Thai
// names; the same seed gives the same tree.
void write_drive_tree(const fs::path& root) {
  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i < kDriveNotes; ++i) {
    const std::size_t f = i % 10;
    fs::path dir = root / (f < 5 ? fmt::format("area-{}", f) : fmt::format("บันทึก {}", f));
    fs::create_directories(dir);
    std::string name = i % 2 ? fmt::format("โน้ตที่ {:04}.md", i) : fmt::format("note-{:04}.md", i);
    std::ofstream(dir / name, std::ios::binary) << penrik::bench::note_text(rng, i, 2'000);
  }
}

struct DriveFigures {
  double ms = 0;
  std::size_t requests = 0, connections = 0;
  std::size_t lookups = 0, listings = 0, changes = 0, lock = 0, uploads = 0, ids = 0, other = 0;
  std::string outcome;
};

// What one logged request was, by the Drive call it is.
void classify(const penrik::Json& r, DriveFigures& f) {
  const std::string method = r["method"].get<std::string>();
  const std::string path = r["path"].get<std::string>();
  const std::string query = r["query"].get<std::string>();
  std::string body;
  if (r["body"].is_string()) {
    auto bytes = penrik::files::base64_decode(r["body"].get<std::string>());
    if (auto* t = std::get_if<std::string>(&bytes)) body = *t;
  }
  const bool lock = query.find("penrik-sync.lock") != std::string::npos ||
                    body.find(".penrik-sync.lock") != std::string::npos;
  if (lock) {
    ++f.lock;
  } else if (path.rfind("/drive/v3/changes", 0) == 0) {
    ++f.changes;
  } else if (method == "GET" && path == "/drive/v3/files") {
    // A look-up names the item; a listing asks for a folder's children.
    (query.find("q=name") != std::string::npos ? f.lookups : f.listings) += 1;
  } else if (path.rfind("/upload/", 0) == 0) {
    ++f.uploads;
  } else if (path == "/drive/v3/files/generateIds") {
    ++f.ids;
  } else {
    ++f.other;
  }
}

// One run through drive_sync's thread body, as the command starts it.
DriveFigures drive_run(penrik::testing::FakeGoogle& google, const fs::path& kb) {
  google.clear();
  penrik::testing::FakePlatform platform;
  penrik::google::DriveSyncArgs args;
  args.module = "kb";
  args.local_root = kb.string();
  args.drive_folder = kDriveFolder;
  args.device = "bench";
  args.parallel = kDriveWorkers;
  DriveFigures f;
  auto t0 = Clock::now();
  penrik::google::drive_sync_thread(platform, args);
  f.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  for (const auto& [event, payload] : platform.events) {
    if (event == "sync:done") f.outcome = "done";
    if (event == "sync:error") f.outcome = "error: " + payload.value("message", std::string());
  }
  auto log = google.log();
  f.connections = log["connections"].get<std::size_t>();
  for (const auto& r : log["requests"]) {
    ++f.requests;
    classify(r, f);
    if (std::getenv("SYNC_BENCH_SHOW_REQUESTS") != nullptr) {
      std::printf("    %s %s?%s\n", r["method"].get<std::string>().c_str(),
                  r["path"].get<std::string>().c_str(), r["query"].get<std::string>().c_str());
    }
  }
  return f;
}

// One folder run, with its time only (the folder remote makes no requests).
double folder_run(const fs::path& kb, const fs::path& hub) {
  return run_ms(kb, hub, kDriveWorkers);
}

void print_drive(const char* what, const DriveFigures& d, double folder) {
  std::printf(
      "  %-11s drive %8.1f ms  folder %8.1f ms  (%.2f×)  %5zu requests, %3zu connections"
      "  [look-ups %zu, listings %zu, changes %zu, lock %zu, uploads %zu, ids %zu, other %zu]%s%s\n",
      what, d.ms, folder, folder > 0 ? d.ms / folder : 0.0, d.requests, d.connections,
      d.lookups, d.listings, d.changes, d.lock, d.uploads, d.ids, d.other,
      d.outcome == "done" ? "" : "  ", d.outcome == "done" ? "" : d.outcome.c_str());
}

void drive_section(const fs::path& scratch) {
  // The requests the Parts make for a first sync of N notes in F folders into an
  // empty Drive: the two folder steps (a look-up and a create each), the start
  // token, the listing, the lock (look-up, create, content, look-up and read back,
  // delete), the listing again, the tombstones and history looked up, per folder a
  // look-up and a create, per note a path look-up, a look-up of the name in its
  // folder and the upload, and the tombstones and history written the same way.
  const std::size_t folders = 10;
  const std::size_t parts_first = 4 + 1 + 1 + 6 + 1 + 2 + 2 * folders + 3 * kDriveNotes + 2 * 3;
  for (int delay : {0, 20}) {
    penrik::testing::FakeGoogle google;
    if (!google.up()) {
      std::printf("\nGoogle Drive: the stand-in server did not start (is node on PATH?)\n");
      return;
    }
    const fs::path dir = scratch / fmt::format("drive-{}", delay);
    const fs::path kb_drive = dir / "kb-drive", kb_folder = dir / "kb-folder", hub = dir / "hub";
    write_drive_tree(kb_drive);
    write_drive_tree(kb_folder);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("PENRIK_GOOGLE_ORIGIN", google.origin().c_str(), 1);
    setenv("PENRIK_GOOGLE_DESKTOP_CLIENT_ID", "bench-client", 1);
    setenv("PENRIK_GOOGLE_DESKTOP_CLIENT_SECRET", "bench-secret", 1);
    google.oauth(penrik::Json{{"clients", penrik::Json{{"bench-client", "bench-secret"}}},
                              {"refreshTokens", penrik::Json::array({"bench-refresh"})}});
    google.allow_token("bench-access");
    auto saved = penrik::google::save_token_set(
        {"bench-refresh", "bench-access", penrik::google::now_ms() + 3'600'000});
    if (!saved) {
      std::printf("\nGoogle Drive: could not store the token: %s\n", saved.error().message.c_str());
      return;
    }
    google.reply_delay(delay);
    std::printf("\nGoogle Drive, %zu notes in %zu folders, %llu workers, %d ms added per answer"
                " (folder remote on a copy of the tree):\n",
                kDriveNotes, folders, (unsigned long long)kDriveWorkers, delay);
    const double folder_first = folder_run(kb_folder, hub);
    const DriveFigures first = drive_run(google, kb_drive);
    print_drive("first sync", first, folder_first);
    const double folder_next = folder_run(kb_folder, hub);
    const DriveFigures next = drive_run(google, kb_drive);
    print_drive("next run", next, folder_next);
    const double folder_same = folder_run(kb_folder, hub);
    const DriveFigures same = drive_run(google, kb_drive);
    print_drive("no change", same, folder_same);
    if (delay > 0) {
      // Each request waits for its answer; the workers overlap theirs, the run's own
      // steps (folders, listing, lock, state files) do not.
      std::printf("  bound by the answers' wait: first sync %zu requests × %d ms ÷ %llu workers"
                  " = %.0f ms; no change %zu × %d ms = %d ms\n",
                  first.requests, delay, (unsigned long long)kDriveWorkers,
                  first.requests * delay / double(kDriveWorkers), same.requests, delay,
                  int(same.requests) * delay);
    }
    std::printf(
        "  goals: first sync at most %zu requests (the Parts' count), at most %llu connections"
        " (workers + 2 folder steps), no slower than the folder remote apart from the lock's"
        " 0.9 s;\n         no change: 3 requests (2 look-ups, 1 changes), no listing, no lock,"
        " at most 0.6× the folder remote\n",
        parts_first, (unsigned long long)(kDriveWorkers + 2));
  }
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
  if (argc == 2 && std::string(argv[1]) == "--drive") {
    std::system("uptime");
    drive_section(scratch);
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
  }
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

  drive_section(scratch);

  std::error_code ec;
  fs::remove_all(scratch, ec);
  return 0;
}
