#pragma once
// Shared by the backup tests: running the independent Python implementation, and
// small fixtures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lib/json.h"
#include "support/files_scratch.h"

extern char** environ;

namespace penrik::testing {

struct Run {
  int code = -1;
  std::string out;
};

// Runs tests/backup/xcheck.py with these arguments (an argument vector, no shell),
// under the system's Python with its cryptography package.
inline Run xcheck(const std::vector<std::string>& args) {
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  std::vector<std::string> argv = {python,
                                   std::string(PENRIK_SOURCE_DIR) + "/tests/backup/xcheck.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, python, &fa, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  Run run;
  if (rc != 0) {
    ::close(pipefd[0]);
    return run;
  }
  char buf[65536];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
    run.out.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The entries of an archive as Python's zipfile reads them.
inline Json describe_zip(const std::filesystem::path& zip) {
  Run r = xcheck({"describe", zip.string()});
  if (r.code != 0) return Json();
  return Json::parse(r.out);
}

}  // namespace penrik::testing
