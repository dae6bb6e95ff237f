// Times kb_list and kb_search through the dispatcher over a generated Knowledge Base
// of 10,000 notes, beside ripgrep counting the same words over the same folder.
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.h"
#include "app/open_state.h"
#include "bench/kb_notes_gen.h"
#include "lib/json_write.h"
#include "bench/roads/answer_forms.h"
#include "platform/gtk/headless/bridge_wire.h"
#include "dispatch/dispatcher.h"
#include "tests/support/fake_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRuns = 15;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double cpu_ms(int who) {
  rusage u{};
  ::getrusage(who, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// Wall time of one run; its processor time (all threads, or the child process) is
// added to `cpu`.
double time_ms(const std::function<void()>& run, double& cpu, int who = RUSAGE_SELF) {
  const double c0 = cpu_ms(who);
  auto t0 = Clock::now();
  run();
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  cpu += cpu_ms(who) - c0;
  return wall;
}

// This thread's processor time for one run.
double thread_cpu_ms(const std::function<void()>& run) {
  auto now = [] {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  const double t0 = now();
  run();
  return now() - t0;
}

// A private scratch folder: unique, created exclusively, mode 0700.
fs::path make_private_folder() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string base = runtime != nullptr && *runtime != '\0' ? runtime : g_get_tmp_dir();
  std::string pattern = base + "/penrik-kb-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return pattern;
}

struct Harness {
  penrik::testing::FakePlatform platform;
  penrik::app::OpenState open_state;
  penrik::dispatch::CommandContext ctx{platform, open_state, penrik::dispatch::AppEnv{}};
  penrik::dispatch::Dispatcher dispatcher{ctx, penrik::app::command_table()};

  penrik::Outcome call(std::string_view name, penrik::Json args) {
    std::promise<penrik::Outcome> promise;
    auto future = promise.get_future();
    dispatcher.invoke(name, std::move(args),
                      [&promise](penrik::Outcome o) { promise.set_value(std::move(o)); });
    return future.get();
  }
};

// ripgrep, started with an argument vector through posix_spawn (which shares the
// address space until exec, so the parent's memory is not made copy-on-write and the
// timings of the next calls stay clean). False when it cannot be run.
bool run_rg(const std::string& word, const std::string& dir) {
  std::vector<std::string> args = {"rg", "-i", "-c", word, dir};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "rg", &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

}  // namespace

// With a folder argument the notes are kept there (and reused when present), for
// profiling; without, they go to a private scratch folder that is removed at the end.
int main(int argc, char** argv) {
  const bool keep = argc > 1;
  const fs::path root = keep ? fs::path(argv[1]) : make_private_folder();
  if (keep && !fs::exists(root / "area-0")) {
    fs::create_directories(root);
    penrik::bench::write_notes(root, 10'000, 5'000);
  } else if (!keep) {
    penrik::bench::write_notes(root, 10'000, 5'000);
  }
  std::uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) bytes += e.file_size();
  fmt::print("Knowledge Base: 10000 notes, {:.1f} MB, in {}\n", bytes / 1e6, root.string());
  fmt::print("threads: {}\n\n", std::thread::hardware_concurrency());

  Harness h;
  const std::string root_text = root.string();
  const std::string common(penrik::bench::kCommonWord);
  const std::string rare(penrik::bench::kRareWord);

  std::size_t listed = 0, common_hits = 0, rare_hits = 0;
  auto list = [&] {
    auto o = h.call("kb_list", {{"root", root_text}});
    listed = o.ok() ? o.json().size() : 0;
  };
  auto search_common = [&] {
    auto o = h.call("kb_search", {{"root", root_text}, {"query", common}});
    common_hits = o.ok() ? o.json().size() : 0;
  };
  auto search_rare = [&] {
    auto o = h.call("kb_search", {{"root", root_text}, {"query", rare}});
    rare_hits = o.ok() ? o.json().size() : 0;
  };
  const bool have_rg = run_rg(common, root_text);
  // Warm the page cache and the lower-casing table, then take turns, so that other
  // load on the machine falls on every measurement alike.
  list();
  search_common();
  std::vector<double> list_t, common_t, rare_t, rg_common_t, rg_rare_t;
  double list_cpu = 0, common_cpu = 0, rare_cpu = 0, rg_common_cpu = 0, rg_rare_cpu = 0;
  for (int i = 0; i < kRuns; ++i) {
    list_t.push_back(time_ms(list, list_cpu));
    common_t.push_back(time_ms(search_common, common_cpu));
    rare_t.push_back(time_ms(search_rare, rare_cpu));
    if (have_rg) {
      rg_common_t.push_back(
          time_ms([&] { run_rg(common, root_text); }, rg_common_cpu, RUSAGE_CHILDREN));
      rg_rare_t.push_back(time_ms([&] { run_rg(rare, root_text); }, rg_rare_cpu, RUSAGE_CHILDREN));
    }
  }
  const double list_ms = median(list_t), common_ms = median(common_t), rare_ms = median(rare_t);
  const double rg_common_ms = median(rg_common_t), rg_rare_ms = median(rg_rare_t);

  fmt::print("{} runs each, taking turns; wall time median and mean processor time (ms)\n", kRuns);
  auto row = [&](std::string_view what, double wall, double cpu, std::string_view note) {
    fmt::print("  {:<28} {:9.2f} {:9.2f}   {}\n", what, wall, cpu / kRuns, note);
  };
  row("kb_list", list_ms, list_cpu, fmt::format("{} entries", listed));
  row(fmt::format("kb_search \"{}\"", common), common_ms, common_cpu,
      fmt::format("{} entries", common_hits));
  row(fmt::format("kb_search \"{}\"", rare), rare_ms, rare_cpu,
      fmt::format("{} entries", rare_hits));
  if (have_rg) {
    row(fmt::format("rg -i -c \"{}\"", common), rg_common_ms, rg_common_cpu, "");
    row(fmt::format("rg -i -c \"{}\"", rare), rg_rare_ms, rg_rare_cpu, "");
    fmt::print(
        "\nwall-time ratios: kb_search/rg common {:.2f}, rare {:.2f}; kb_list/rg rare {:.2f}\n",
        common_ms / rg_common_ms, rare_ms / rg_rare_ms, list_ms / rg_rare_ms);
  } else {
    fmt::print("  rg: not found on PATH\n");
  }


  // What the bridge does to each answer after the body: its JSON text, the share of
  // bytes beyond ASCII and the escaping of them when few, and packing.
  fmt::print("\nthe bridge's work on each answer, median of {} (ms)\n", kRuns);
  auto wire = [&](std::string_view what, const penrik::Outcome& o) {
    std::vector<double> write_t, pieces_t, share_t, escape_t, pack_t;
    std::size_t text_size = 0, packed_size = 0;
    double share = 0;
    for (int i = 0; i < kRuns; ++i) {
      double cpu = 0;
      std::string packet;
      write_t.push_back(time_ms([&] { packet = penrik::platform::wire_answer(o); }, cpu));
      // As a message's answer: in pieces, each one a whole packet ready to be sent.
      std::vector<std::string> pieces;
      pieces_t.push_back(time_ms([&] { pieces = penrik::platform::wire_packets(o, penrik::platform::kReplyPacketMark); }, cpu));
      std::string_view text = std::string_view(packet).substr(1);
      text_size = text.size();
      share_t.push_back(time_ms([&] { share = penrik::bench::share_beyond_ascii(text); }, cpu));
      std::string escaped;
      escape_t.push_back(time_ms([&] { escaped = penrik::bench::ascii_escaped(text); }, cpu));
      std::string packed;
      pack_t.push_back(time_ms([&] { packed = penrik::bench::gzip_pack(text); }, cpu));
      packed_size = packed.size();
    }
    fmt::print("  {:<28} write {:7.2f}  in pieces {:7.2f}  share {:6.2f}  escape {:7.2f}  pack {:6.2f}   ({:.2f} MB, {:.1f} % beyond ASCII, packed {:.2f} MB)\n",
               what, median(write_t), median(pieces_t), median(share_t), median(escape_t), median(pack_t),
               text_size / 1e6, share * 100, packed_size / 1e6);
    // The same text on one thread, in this thread's processor time (steady under load):
    // the library's writer against the bridge's.
    std::vector<double> library_t, own_t;
    for (int i = 0; i < kRuns; ++i) {
      std::string text;
      library_t.push_back(thread_cpu_ms([&] {
        text = o.json().dump(-1, ' ', false, penrik::Json::error_handler_t::replace);
      }));
      text.clear();
      text.shrink_to_fit();
      own_t.push_back(thread_cpu_ms([&] { penrik::write_json(text, o.json()); }));
    }
    fmt::print("  {:<28} on one thread, processor ms: library writer {:7.2f}, own writer {:7.2f}\n", "",
               median(library_t), median(own_t));
  };
  wire("kb_list", h.call("kb_list", {{"root", root_text}}));
  wire(fmt::format("kb_search \"{}\"", common),
       h.call("kb_search", {{"root", root_text}, {"query", common}}));

  if (!keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return 0;
}
