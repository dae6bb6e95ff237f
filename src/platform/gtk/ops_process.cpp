// Restarting the program: the executable is started again with the arguments this
// run was given, as an argument vector (no shell), and this run ends.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "lib/app_paths.h"
#include "platform/gio/relaunch.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

// The running executable's path; after the file was replaced the kernel adds
// " (deleted)", and the new file at the old path is the one to start.
std::optional<std::string> executable() {
  auto exe = paths::current_exe();
  if (!exe) return std::nullopt;
  std::string path = exe->string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted) &&
      !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    path.resize(path.size() - kDeleted.size());
  }
  return path;
}

}  // namespace

void register_process_ops(Shell& shell, const dispatch::AppEnv& env,
                          const InstanceChannel& channel) {
  shell.add_op(
      "plugin:process|restart", [&shell, &channel, args = env.args](const Json&, Reply reply) {
        auto exe = executable();
        if (!exe) {
          reply(Outcome::error("Could not restart: the program's own path is unknown"));
          return;
        }
        std::vector<std::string> argv{*exe};
        for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i]);
        // Descriptors are not inherited: the new run owns nothing of this one.
        if (auto started = relaunch(argv, channel.release, channel.reclaim); !started) {
          reply(Outcome::error(fmt::format("Could not restart: {}", started.error().message)));
          return;
        }
        reply(Outcome::value());
        // Ends the event loop once the answer is on its way; the process exits after it.
        Shell::on_main([&shell] { shell.destroy_main_window(); });
      });
}

}  // namespace penrik::platform
