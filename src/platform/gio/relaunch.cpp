#include "platform/gio/relaunch.h"

#include <glib.h>

#include "platform/gio/glib_error.h"

namespace penrik::platform {

Result<void> relaunch(const std::vector<std::string>& argv, const std::function<void()>& release,
                      const std::function<void()>& reclaim) {
  std::vector<std::string> copy = argv;
  std::vector<gchar*> raw;
  for (auto& a : copy) raw.push_back(a.data());
  raw.push_back(nullptr);
  if (release) release();
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    if (reclaim) reclaim();
    return Error{take_error_text(error)};
  }
  return {};
}

}  // namespace penrik::platform
