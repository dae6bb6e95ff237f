// Times an encrypted backup_write and backup_restore_kb through the dispatcher over a
// generated Knowledge Base of 10,000 notes, beside a floor measured in the same run:
// zip + openssl enc (AES-256-CTR, PBKDF2 600000) + sha256sum, and back openssl enc -d +
// unzip. Each side runs in processes of its own so that processor time and peak
// memory are its own (wall time includes starting a small launcher on both sides).
// "--big" adds a Knowledge Base of one 1 GB file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/kb_notes_gen.h"
#include "app/command_table.h"
#include "app/open_state.h"
#include "dispatch/dispatcher.h"
#include "tests/support/fake_platform.h"

// Plays three parts, chosen in main by the first argument: the driver, a launcher that measures
// one program, and a worker that performs one backup command. compare asks run for its timings,
// directly or through chain; run starts the launcher, which forks the program to be timed and
// sends one line of text back over a pipe on descriptor 3. The figures gather in one Side per
// table row. Archives are handed on as files in the work folder, so a write has to come before its
// restore.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;
constexpr const char* kPassword = "bench password";

struct Measure {
  double wall_ms = 0;
  double cpu_ms = 0;
  long peak_kb = 0;
  bool ok = true;
};

// One program, started with an argument vector through a small launcher (this
// program in "--measure" mode), so that its peak memory is its own and not this
// process's: a child shares or copies its parent's pages until it executes.
Measure run(std::vector<std::string> args) {
  // {"zip", "-r"} becomes {this program, "--measure", "zip", "-r"}, and main hands argv + 2 to
  // measure. This has to come before the pointers are collected, since inserting moves the
  // strings.
  args.insert(args.begin(), {fs::read_symlink("/proc/self/exe").string(), "--measure"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return Measure{0, 0, 0, false};
  posix_spawn_file_actions_t fa;
  ::posix_spawn_file_actions_init(&fa);
  // The child has no use for the read end. If that end is itself descriptor 3, the dup2 below
  // replaces it, so no close is needed.
  if (out[0] != 3) ::posix_spawn_file_actions_addclose(&fa, out[0]);
  ::posix_spawn_file_actions_adddup2(&fa, out[1], 3);
  Measure m;
  auto t0 = Clock::now();
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return Measure{0, 0, 0, false};
  }
  char buf[128] = {};
  // Waits until the program has ended, because the launcher writes its line after that. One byte
  // of the zeroed buffer is held back so that the text stays terminated for sscanf.
  ssize_t n = ::read(out[0], buf, sizeof buf - 1);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  m.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  int ok = 0;
  // A missing or short line counts as a failed run: three values must be read, and the third must
  // be 1.
  if (n <= 0 || std::sscanf(buf, "%lf %ld %d", &m.cpu_ms, &m.peak_kb, &ok) != 3) ok = 0;
  m.ok = ok == 1;
  return m;
}

// The launcher: runs the program, then writes its processor time, peak memory and
// success to descriptor 3.
int measure(char** argv) {
  // The child gives up descriptor 3, which is for the launcher's report, and drops standard output
  // but keeps standard error, so a failing tool's messages still come through. execvp finds bare
  // names such as zip in PATH; if it fails, status 127 marks the run as failed.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(3);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::execvp(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  rusage u{};
  while (::wait4(pid, &status, 0, &u) < 0 && errno == EINTR) {
  }
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ::dprintf(3, "%f %ld %d\n", ms(u.ru_utime) + ms(u.ru_stime), u.ru_maxrss, ok ? 1 : 0);
  // Returns 0 even when the program failed; the failure travels in the third field of the line.
  return 0;
}

// Runs the steps in order and reports them as one: steps of 120 ms and 80 ms with peaks of 30,000
// kB and 50,000 kB give 200 ms and 50,000 kB. A failed step clears ok but does not stop the later
// ones.
Measure chain(const std::vector<std::vector<std::string>>& steps) {
  Measure all;
  for (const auto& s : steps) {
    Measure m = run(s);
    all.wall_ms += m.wall_ms;
    all.cpu_ms += m.cpu_ms;
    all.peak_kb = std::max(all.peak_kb, m.peak_kb);
    all.ok = all.ok && m.ok;
  }
  return all;
}

// The worker. The mode is followed by the archive and then the folder, for writing and restoring
// alike. Its exit status is what the launcher turns into ok.
int child(int argc, char** argv) {
  if (argc < 5) return 2;
  penrik::testing::FakePlatform platform;
  penrik::app::OpenState open_state;
  penrik::dispatch::CommandContext ctx{platform, open_state, penrik::dispatch::AppEnv{}};
  penrik::dispatch::Dispatcher dispatcher{ctx, penrik::app::command_table()};
  const std::string mode = argv[2];
  penrik::Json args;
  std::string name;
  if (mode == "write") {
    name = "backup_write";
    args = {{"target", argv[3]}, {"manifest", "{}"}, {"kbRoot", argv[4]}, {"password", kPassword}};
  } else {
    name = "backup_restore_kb";
    args = {{"path", argv[3]}, {"password", kPassword}, {"target", argv[4]}};
  }
  // invoke answers through a callback, so the promise keeps the process waiting until the outcome
  // has arrived.
  std::promise<penrik::Outcome> p;
  auto f = p.get_future();
  dispatcher.invoke(name, std::move(args), [&p](penrik::Outcome o) { p.set_value(std::move(o)); });
  penrik::Outcome o = f.get();
  if (!o.ok()) std::fprintf(stderr, "%s\n", o.message().c_str());
  return o.ok() ? 0 : 1;
}

fs::path make_private_folder() {
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr ? std::string(home) + "/.cache" : "/var/tmp";
  fs::create_directories(base);
  std::string pattern = base + "/penrik-backup-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

// Sorts a copy, so the caller's list keeps its order. Five values give the third, an even count
// the upper of the two middle ones, and an empty list 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Wall times are kept singly for the median, while processor time is a sum that compare divides by
// the number of runs. One failed run marks the whole row as failed.
struct Side {
  std::vector<double> wall;
  double cpu = 0;
  long peak_kb = 0;
  bool ok = true;
  void add(const Measure& m) {
    wall.push_back(m.wall_ms);
    cpu += m.cpu_ms;
    peak_kb = std::max(peak_kb, m.peak_kb);
    ok = ok && m.ok;
  }
};

void compare(const fs::path& work, const fs::path& kb, int runs, const char* title) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string ours = (work / "penrik-backup-bench.penrik").string();
  const std::string zip = (work / "floor.zip").string(), enc = (work / "floor.enc").string();
  const std::string back = (work / "back.zip").string();
  // Shared by sealing and opening, because openssl needs the same cipher, digest and iteration
  // count to decrypt.
  const std::vector<std::string> cipher = {
      "-aes-256-ctr", "-pbkdf2", "-iter", "600000",
      "-md",          "sha256",  "-pass", std::string("pass:") + kPassword};
  Side our_write, our_restore, floor_write, floor_restore;
  for (int i = 0; i < runs; ++i) {
    our_write.add(run({self, "--child", "write", ours, kb.string()}));
    const fs::path out = work / fmt::format("ours-{}", i);
    our_restore.add(run({self, "--child", "restore", ours, out.string()}));
    fs::remove_all(out);

    // zip updates an archive that already exists, so without this the second run would not build
    // it anew.
    fs::remove(zip);
    std::vector<std::string> seal = {"openssl", "enc", "-e", "-salt"};
    seal.insert(seal.end(), cipher.begin(), cipher.end());
    seal.insert(seal.end(), {"-in", zip, "-out", enc});
    floor_write.add(chain({{"zip", "-r", "-q", zip, kb.string()}, seal, {"sha256sum", enc}}));
    std::vector<std::string> open = {"openssl", "enc", "-d"};
    open.insert(open.end(), cipher.begin(), cipher.end());
    open.insert(open.end(), {"-in", enc, "-out", back});
    const fs::path unz = work / fmt::format("floor-{}", i);
    floor_restore.add(chain({open, {"unzip", "-q", back, "-d", unz.string()}}));
    fs::remove_all(unz);
  }
  fmt::print("{} ({} runs each, taking turns)\n", title, runs);
  fmt::print("  {:<34} {:>10} {:>10} {:>10}\n", "", "median ms", "cpu ms", "peak MB");
  auto row = [&](const char* what, const Side& s) {
    fmt::print("  {:<34} {:10.0f} {:10.0f} {:10.1f}{}\n", what, median(s.wall), s.cpu / runs,
               s.peak_kb / 1024.0, s.ok ? "" : "   (FAILED)");
  };
  row("backup_write (encrypted)", our_write);
  row("floor: zip + openssl enc + sha256sum", floor_write);
  row("backup_restore_kb (encrypted)", our_restore);
  row("floor: openssl enc -d + unzip", floor_restore);
  // A ratio above 1 means slower than the floor. The sizes are those of the last run's archives,
  // which is why the files are deleted after this.
  fmt::print(
      "  ratio to the floor: write {:.2f}, restore {:.2f}; sizes: ours {:.1f} MB, floor {:.1f} "
      "MB\n\n",
      median(our_write.wall) / median(floor_write.wall),
      median(our_restore.wall) / median(floor_restore.wall), fs::file_size(ours) / 1e6,
      fs::file_size(enc) / 1e6);
  fs::remove(ours);
  fs::remove(zip);
  fs::remove(enc);
  fs::remove(back);
}

// One file of about 1 GB of note-like text.
void write_big_file(const fs::path& path) {
  // The fixed seed starts the generator from the same state each time. One block of at least 8 MiB
  // is made once and written repeatedly until 1 GiB is reached, which takes at most 128 writes.
  std::mt19937_64 rng(11);
  std::string block;
  for (std::size_t i = 0; block.size() < (8 << 20); ++i)
    block += penrik::bench::note_text(rng, i, 4000);
  FILE* f = std::fopen(path.c_str(), "wb");
  for (std::size_t written = 0; written < (1ull << 30); written += block.size()) {
    std::fwrite(block.data(), 1, block.size(), f);
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  // The helper parts must be picked out first: run starts this same program again, and falling
  // through would generate another Knowledge Base inside a timing.
  if (argc > 2 && std::string(argv[1]) == "--measure") return measure(argv + 2);
  if (argc > 1 && std::string(argv[1]) == "--child") return child(argc, argv);
  const bool big = argc > 1 && std::string(argv[1]) == "--big";
  const fs::path work = make_private_folder();
  const fs::path kb = work / "kb";
  fs::create_directories(kb);
  penrik::bench::write_notes(kb, 10'000, 5'000);
  std::uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(kb))
    if (e.is_regular_file()) bytes += e.file_size();
  fmt::print("Knowledge Base: 10000 notes, {:.1f} MB; {} threads\n", bytes / 1e6,
             std::thread::hardware_concurrency());
  compare(work, kb, kRuns, "10,000 notes");
  if (big) {
    const fs::path one = work / "one";
    fs::create_directories(one);
    write_big_file(one / "big.md");
    compare(work, one, 1, "one 1 GB file");
  } else {
    fmt::print("(run with --big to add a Knowledge Base of one 1 GB file)\n");
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
