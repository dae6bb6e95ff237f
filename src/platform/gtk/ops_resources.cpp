// The handle table shared by the areas that hand the page things to read in steps,
// and the registration of every facility area.
#include "platform/gtk/ops.h"

namespace penrik::platform {

std::uint32_t Resources::add(std::shared_ptr<Item> item) {
  std::lock_guard lock(mu_);
  std::uint32_t rid = next_++;
  items_.emplace(rid, std::move(item));
  return rid;
}

void Resources::close(std::uint32_t rid) {
  std::shared_ptr<Item> gone;  // destroyed outside the lock
  std::lock_guard lock(mu_);
  auto it = items_.find(rid);
  if (it == items_.end()) return;
  gone = std::move(it->second);
  items_.erase(it);
}

std::optional<std::uint32_t> rid_arg(const Json& args) {
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  auto v = it->get<std::uint64_t>();
  if (v == 0 || v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

void register_facility_ops(Shell& shell, const dispatch::AppEnv& env,
                           const InstanceChannel& channel) {
  // Live as long as the process: operations and worker threads refer to them.
  static Resources resources;
  static PickedPaths picked;

  shell.add_op("plugin:resources|close", [](const Json& args, Reply reply) {
    if (auto rid = rid_arg(args)) resources.close(*rid);
    reply(Outcome::value());
  });
  register_dialog_ops(shell, picked);
  register_fs_ops(shell, picked);
  register_clipboard_ops(shell, resources);
  register_image_ops(shell, resources);
  register_shortcut_ops(shell);
  register_http_ops(shell, resources);
  register_window_ops(shell);
  register_process_ops(shell, env, channel);
  register_updater_ops(shell);
}

}  // namespace penrik::platform
