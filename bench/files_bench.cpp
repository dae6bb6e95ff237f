// Figures for the file commands: the folder tree of a large vault against `find` on
// the same tree, and reading and writing a 50 MB text through the commands.
//
//   cmake --build DIR --target bench_files_bench && DIR/bench_files_bench [folder]
//
// The tree is generated in a fresh private folder (or below the folder given) and
// removed afterwards.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "dispatch/dispatcher.h"

// Measures the file commands inside this process through a dispatcher, while find runs as a
// process of its own whose start counts in its time. call turns the dispatcher's callback into a
// blocking call, and seconds_of times a closure around it. The tree must exist before the
// listings, and the big text is written before it is read, because the reads use the file that the
// writes left. With --list an existing folder takes the place of the generated tree and the text
// part is left out.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lets the commands run without a window: events are dropped, and requests to trash, open, reveal
// or store something answer with an error instead of reaching the user's desktop. The clipboard
// callback is called at once, so that a caller waiting for it is not left hanging.
class NoDesktop : public penrik::platform::Platform {
 public:
  void emit(const std::string&, const penrik::Json&) override {}
  void bring_main_to_front() override {}
  void clipboard_html(std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  penrik::Result<void> move_to_trash(const std::string&) override {
    return penrik::Error{"no desktop"};
  }
  penrik::Result<void> open_default_uri(const std::string&) override {
    return penrik::Error{"no desktop"};
  }
  penrik::Result<void> open_default_path(const std::string&) override {
    return penrik::Error{"no desktop"};
  }
  penrik::Result<void> reveal_in_file_manager(const std::string&) override {
    return penrik::Error{"no desktop"};
  }
  penrik::Result<std::string> read_secret(const std::string&) override { return std::string(); }
  penrik::Result<void> store_secret(const std::string&, const std::string&,
                                    const std::string&) override {
    return penrik::Error{"no desktop"};
  }
};

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 99;      // per top folder: 50 + 50 * 99 = 5,000 folders
constexpr int kFilesPerFolder = 20;  // 100,000 files

// A file that cannot be opened ends the program, because timings of an incomplete tree would not
// match the announced size.
void write_small(const std::string& path, const char* text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  if (::write(fd, text, std::char_traits<char>::length(text)) < 0) std::perror("write");
  ::close(fd);
}

void fill_folder(const std::string& dir, int seed) {
  for (int f = 0; f < kFilesPerFolder; ++f) {
    // For f from 0 to 19, 9 and 19 become png, 0, 5, 10 and 15 become txt, and the other fourteen
    // md. With seed 5, f = 3 gives (111 + 5) % 1000 = 116 and so "Note 116 3.md"; the remainder
    // keeps the number within three digits for large seeds.
    const char* ext = f % 10 == 9 ? "png" : f % 5 == 0 ? "txt" : "md";
    write_small(fmt::format("{}/Note {:03} {}.{}", dir, (f * 37 + seed) % 1000, f, ext), "# x\n");
  }
}

// root must exist already, since create_directory makes one level at a time. Area 3, topic 7 gets
// seed 307; with s below 100, no two subfolders share a seed.
std::size_t generate_tree(const std::string& root) {
  std::size_t folders = 0;
  for (int t = 0; t < kTopFolders; ++t) {
    std::string top = fmt::format("{}/Area {:02}", root, t);
    fs::create_directory(top);
    fill_folder(top, t);
    ++folders;
    for (int s = 0; s < kSubFolders; ++s) {
      std::string sub = fmt::format("{}/topic-{:03}", top, s);
      fs::create_directory(sub);
      fill_folder(sub, t * 100 + s);
      ++folders;
    }
  }
  return folders;
}

// Needs at least one value. Seven runs give v[3], the fourth smallest, so one slow run hardly
// shifts the figure.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double seconds_of(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Blocks until the callback has delivered the outcome, on whichever thread it comes, so a timing
// around it covers the whole command.
penrik::Outcome call(penrik::dispatch::Dispatcher& d, std::string_view name, penrik::Json args) {
  std::promise<penrik::Outcome> p;
  auto f = p.get_future();
  d.invoke(name, std::move(args), [&p](penrik::Outcome o) { p.set_value(std::move(o)); });
  return f.get();
}

// Output goes to /dev/null so that the terminal's speed does not count, and the wait makes a
// timing cover the whole walk.
void run_find(const std::string& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>("find"), const_cast<char*>(root.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("find");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Counts the node itself and what lies below it: a folder with two files gives 3.
std::size_t count_nodes(const penrik::Json& node) {
  std::size_t n = 1;
  if (node.contains("children")) {
    for (const auto& c : node["children"]) n += count_nodes(c);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  // "--list FOLDER" times only the listing of an existing folder.
  const bool list_only = argc > 2 && std::string_view(argv[1]) == "--list";
  std::string base = argc > 1 && !list_only ? argv[1] : fs::temp_directory_path().string();
  std::string root = base + "/penrik-bench-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  NoDesktop desktop;
  penrik::app::OpenState open_state;
  penrik::dispatch::CommandContext ctx{desktop, open_state, penrik::dispatch::AppEnv{}};
  penrik::dispatch::Dispatcher dispatcher(ctx, penrik::app::command_table());

  if (!list_only)
    std::printf("generating %d files in %d folders under %s ...\n",
                kTopFolders * (kSubFolders + 1) * kFilesPerFolder, kTopFolders * (kSubFolders + 1),
                root.c_str());
  std::fflush(stdout);
  // In list mode vault is the caller's own folder and root stays empty, so clean-up must go by
  // root and not by vault.
  const std::string vault = list_only ? std::string(argv[2]) : root + "/vault";
  if (!list_only) {
    fs::create_directory(vault);
    generate_tree(vault);
  }

  // Warm the caches for both sides alike.
  run_find(vault);
  penrik::Outcome first = call(dispatcher, "vault_list_files", {{"path", vault}});
  if (!first.ok()) {
    std::fprintf(stderr, "vault_list_files: %s\n", first.message().c_str());
    return 1;
  }
  std::printf("vault_list_files answers %zu nodes\n", count_nodes(first.json()));

  const int runs = 7;
  std::vector<double> ours, theirs, dumps, printed;
  for (int i = 0; i < runs; ++i) {
    // Declared outside the timed closure, so that freeing the large answer is not timed and dump
    // can use it below.
    penrik::Outcome o = penrik::Outcome::value();
    ours.push_back(seconds_of([&] {
      o = call(dispatcher, "vault_list_files", {{"path", vault}});
    }));
    // The sidebar's own call: the tree with its fingerprint, for the reloads after it.
    penrik::Outcome with = penrik::Outcome::value();
    printed.push_back(seconds_of([&] {
      with = call(dispatcher, "vault_list_files", {{"path", vault}, {"unless", ""}});
    }));
    dumps.push_back(seconds_of([&] { (void)o.json().dump(); }));
    theirs.push_back(seconds_of([&] { run_find(vault); }));
  }
  const double list_s = median(ours), find_s = median(theirs);
  std::printf("folder tree, median of %d runs:\n", runs);
  std::printf("  vault_list_files   %8.1f ms\n", list_s * 1000);
  std::printf("  with fingerprint   %8.1f ms\n", median(printed) * 1000);
  std::printf("  find               %8.1f ms\n", find_s * 1000);
  std::printf("  ratio              %8.2f x find (goal: within 2x)\n", list_s / find_s);
  std::printf("  answer as JSON text %7.1f ms (not part of the command)\n", median(dumps) * 1000);

  // The private folder is still empty here, so rmdir is enough; the listed folder is left alone.
  if (list_only) {
    ::rmdir(root.c_str());
    return 0;
  }

  // A 50 MB text: Markdown lines with some non-ASCII text.
  std::string big;
  // 50u << 20 is 52,428,800 bytes. The loop stops after the line that reaches this, so the text
  // ends on a whole line and may be slightly longer.
  big.reserve(50u << 20);
  for (int line = 0; big.size() < (50u << 20); ++line) {
    big += fmt::format(
        "- item {} with some text, a [link](https://example.com/{}) and Thai \u0e01\u0e02\n", line,
        line);
  }
  const std::string file = root + "/big.md";
  std::printf("50 MB text (%zu bytes), median of %d runs:\n", big.size(), runs);
  for (const char* mode : {"plain", "atomic"}) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
      // The text is copied here, before the clock starts, and then moved into the command. Each
      // run needs a new copy because the move gives the last one away.
      penrik::Json args{{"path", file}, {"content", big}};
      if (std::string_view(mode) == "atomic") args["atomic"] = true;
      t.push_back(seconds_of([&] {
        auto o = call(dispatcher, "write_text_file", std::move(args));
        if (!o.ok()) std::fprintf(stderr, "write_text_file: %s\n", o.message().c_str());
      }));
    }
    std::printf("  write_text_file (%s) %8.1f ms\n", mode, median(t) * 1000);
  }
  {
    std::vector<double> t;
    // Reads what the last atomic write left. The outcome is freed inside the closure, so that time
    // counts here, unlike in the listing.
    for (int i = 0; i < runs; ++i) {
      t.push_back(seconds_of([&] {
        auto o = call(dispatcher, "read_text_file", {{"path", file}});
        if (!o.ok()) std::fprintf(stderr, "read_text_file: %s\n", o.message().c_str());
      }));
    }
    std::printf("  read_text_file         %8.1f ms\n", median(t) * 1000);
  }

  std::error_code ec;
  // Removes the vault and the big text together, as both lie below root; with the error code a
  // failed removal does not throw.
  fs::remove_all(root, ec);
  return 0;
}
