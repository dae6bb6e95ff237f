#include "platform/gio/spawn.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace penrik::platform {
namespace {

// What the child does with its descriptors before it runs the program.
class FileActions {
 public:
  FileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  bool ok() const { return ok_; }
  int quiet() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      if (int rc = ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0))
        return rc;
    }
    return 0;
  }
  int close_the_rest() {
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

// posix_spawn starts the child in this process's memory until it runs the program,
// instead of copying the page tables of every mapping as fork() does; in a process
// that maps a web engine that copy holds the calling thread for tens of milliseconds.
Result<void> spawn_detached(const std::vector<std::string>& argv, SpawnOptions options) {
  if (argv.empty() || argv[0].empty()) return Error{"No program to start"};
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);

  const std::string failed = "Could not start " + argv[0];
  FileActions actions;
  if (!actions.ok()) return Error{failed};
  if (int rc = options.quiet ? actions.quiet() : 0) return Error::os(rc, failed);
  if (int rc = actions.close_the_rest()) return Error::os(rc, failed);

  pid_t pid = 0;
  int rc = options.search_path
               ? ::posix_spawnp(&pid, raw[0], actions.get(), nullptr, raw.data(), environ)
               : ::posix_spawn(&pid, raw[0], actions.get(), nullptr, raw.data(), environ);
  if (rc != 0) return Error::os(rc, failed);
  // Reaped when it ends, so no zombie is left behind while this process runs on.
  g_child_watch_add(pid, +[](GPid, gint, gpointer) {}, nullptr);
  return {};
}

}  // namespace penrik::platform
