// The program's entry: decides where the web view keeps its profile, builds the
// application context on a thread with a large stack, assembles the shell and hands
// the main thread to the event loop.
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/command_table.h"
#include "app/launch_args.h"
#include "app/open_state.h"
#include "config/app_config.h"
#include "dispatch/dispatcher.h"
#include "lib/app_paths.h"
#include "lib/text.h"
#include "platform/embedded_page.h"
#include "platform/gio/single_instance.h"
#include "platform/gtk/ops.h"
#include "platform/gtk/headless/start_marks.h"
#include "platform/gtk/setup.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {
namespace {

// How long leaving the program waits for the commands still running.
constexpr std::chrono::milliseconds kExitDrainLimit{3000};

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(101);
}

struct ContextJob {
  std::optional<config::AppContext> context;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = config::build_app_context(embedded_page_files());
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

config::AppContext build_context_on_large_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  if (pthread_create(&thread, &attr, build_context_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "failed to create the application context\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

std::string current_dir() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

// Only one program runs per user and build. A later start hands its working folder
// and its arguments (relative paths made absolute here, where they mean something)
// to the running one and ends at once.
std::unique_ptr<InstanceServer> claim_instance_or_hand_over(const dispatch::AppEnv& env) {
  auto folder = instance_folder();
  if (!folder) {
    std::fprintf(stderr, "penrik: no folder for the single-instance socket; running alone\n");
    return nullptr;
  }
  std::string cwd = current_dir();
  // The desktop's token for this start lets the running window come forward.
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token == nullptr) token = g_getenv("DESKTOP_STARTUP_ID");
  ClaimResult claim = claim_single_instance(
      *folder,
      Handover{cwd, app::resolve_launch_paths(env.raw_args, cwd), token != nullptr ? token : ""});
  switch (claim.role) {
    case ClaimResult::Role::Primary:
      return std::move(claim.server);
    case ClaimResult::Role::HandedOver:
      std::exit(0);
    case ClaimResult::Role::Failed:
      std::fprintf(stderr, "penrik: another start is running but %s\n", claim.error.c_str());
      std::exit(1);
    case ClaimResult::Role::Alone:
      std::fprintf(stderr, "penrik: %s; running alone\n", claim.error.c_str());
      return nullptr;
  }
  return nullptr;
}

int run_app(int argc, char** argv) {
  start_mark("main");
  paths::apply_dev_webview_folder();

  ShellOptions options;
  dispatch::AppEnv env;
  for (int i = 0; i < argc; ++i) {
    std::string arg = text::to_valid_utf8(argv[i]);
    if (i > 0 && arg == "--automation") {
      options.automation = true;
      continue;
    }
    env.args.push_back(std::move(arg));
    env.raw_args.emplace_back(argv[i]);
  }
  if (auto exe = paths::current_exe()) env.exe_dir = exe->parent_path();

  // Before any window exists: a second start ends here.
  std::unique_ptr<InstanceServer> instance = claim_instance_or_hand_over(env);
  start_mark("instance claimed");

  config::AppContext app = build_context_on_large_stack();
  start_mark("context built");

  if (!gtk_init_check(&argc, &argv)) {
    fatal("error while running markdown editor: cannot open the display");
  }
  start_mark("display open");

  app::OpenState open_state;
  Shell shell(app, options);
  dispatch::CommandContext ctx{shell, open_state, env};
  dispatch::Dispatcher dispatcher(ctx, app::command_table());
  shell.set_dispatcher(&dispatcher);
  register_core_ops(shell);

  auto serve = [&shell, &open_state](InstanceServer& server) {
    server.serve([&shell, &open_state](Handover h) {
      shell.set_activation_token(std::move(h.activation_token));
      app::on_second_instance(shell, open_state, std::move(h.args), h.cwd);
    });
  };
  // Restart gives the channel to the new run; if that run cannot start, this one
  // takes it back (unless another start took it meanwhile).
  InstanceChannel channel{[&instance] { instance.reset(); },
                          [&instance, &serve] {
                            auto folder = instance_folder();
                            if (!folder) return;
                            ClaimResult again = claim_single_instance(*folder, Handover{});
                            if (again.role != ClaimResult::Role::Primary) return;
                            instance = std::move(again.server);
                            serve(*instance);
                          }};

  shell.create_main_window();
  register_facility_ops(shell, ctx.env, channel);
  install_file_drop(shell);
  setup_app(shell, ctx);
  if (instance) serve(*instance);
  start_mark("set up");
  gtk_main();
  // Leaving with work in flight: no new calls or sync runs are taken, and the writes
  // already running (a save, a new note, a picture, a sync run that goes on after its
  // call answered) get a moment to finish, so they leave whole files and no temporary
  // ones. Whatever still runs after that (a call on an unreachable share, a long
  // sync) is abandoned, as a kill would: every write is atomic.
  dispatcher.drain(kExitDrainLimit);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace
}  // namespace penrik::platform

int main(int argc, char** argv) {
  return penrik::platform::run_app(argc, argv);
}
