// The program's entry: decides where the web view keeps its profile, builds the
// application context on a thread with a large stack, assembles the shell and hands
// the main thread to the event loop.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "config/app_config.h"
#include "lib/app_paths.h"
#include "lib/dispatcher.h"
#include "lib/text.h"
#include "platform/embedded_page.h"
#include "platform/gtk/ops.h"
#include "platform/gtk/setup.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {
namespace {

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

int run_app(int argc, char** argv) {
  paths::apply_dev_webview_folder();

  ShellOptions options;
  AppEnv env;
  for (int i = 0; i < argc; ++i) {
    std::string arg = text::to_valid_utf8(argv[i]);
    if (i > 0 && arg == "--automation") {
      options.automation = true;
      continue;
    }
    env.args.push_back(std::move(arg));
  }
  if (auto exe = paths::current_exe()) env.exe_dir = exe->parent_path();

  config::AppContext app = build_context_on_large_stack();

  if (!gtk_init_check(&argc, &argv)) {
    fatal("error while running markdown editor: cannot open the display");
  }

  OpenState open_state;
  Shell shell(app, options);
  CommandContext ctx{shell, open_state, env};
  Dispatcher dispatcher(ctx);
  register_all_commands(dispatcher);
  shell.set_dispatcher(&dispatcher);
  register_core_ops(shell);

  shell.create_main_window();
  register_facility_ops(shell, ctx.env);
  install_file_drop(shell);
  setup_app(shell, ctx);
  gtk_main();
  std::fflush(stdout);
  // Tasks still running own nothing the user could lose; the page saved its session.
  std::_Exit(0);
}

}  // namespace
}  // namespace penrik::platform

int main(int argc, char** argv) { return penrik::platform::run_app(argc, argv); }
