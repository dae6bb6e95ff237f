#pragma once
// What command bodies may reach besides their arguments.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace penrik::app {
struct OpenState;  // the requests that wait for the page; the application room's
}

namespace penrik::dispatch {

struct AppEnv {
  std::vector<std::string> args;  // launch arguments as text, program path first
  // The same arguments as the system gave them (bytes unchanged, not always UTF-8);
  // empty when only the text form is known.
  std::vector<std::string> raw_args;
  std::filesystem::path exe_dir;  // the resource folder: the executable's own folder
};

struct CommandContext {
  platform::Platform& platform;
  app::OpenState& open_state;
  AppEnv env;
};

}  // namespace penrik::dispatch
