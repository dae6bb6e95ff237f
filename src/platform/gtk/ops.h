#pragma once
// The shell's built-in operations beyond the core ones, one file per area, and the
// state some of them share.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "dispatch/context.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {

// Handles ("rid") the page holds on native things it reads in steps: clipboard
// pictures, web responses. Released through "plugin:resources|close".
class Resources {
 public:
  struct Item {
    virtual ~Item() = default;
  };

  std::uint32_t add(std::shared_ptr<Item> item);
  void close(std::uint32_t rid);

  template <typename T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mu_);
    auto it = items_.find(rid);
    return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::uint32_t, std::shared_ptr<Item>> items_;
  std::uint32_t next_ = 1;
};

// Files the user picked in this run's dialogs. The file area touches these and no
// others: what was picked to open may be read, what was picked to save may be
// written. Main thread only.
class PickedPaths {
 public:
  void picked_to_open(std::string path) { readable_.insert(std::move(path)); }
  void picked_to_save(std::string path) { writable_.insert(std::move(path)); }
  bool may_read(const std::string& path) const { return readable_.count(path) != 0; }
  bool may_write(const std::string& path) const { return writable_.count(path) != 0; }

 private:
  std::set<std::string> readable_, writable_;
};

// Reads the rid argument of a call; nothing when it is missing or not a count.
std::optional<std::uint32_t> rid_arg(const Json& args);

void register_dialog_ops(Shell& shell, PickedPaths& picked);
void register_fs_ops(Shell& shell, PickedPaths& picked);
void register_clipboard_ops(Shell& shell, Resources& resources);
void register_image_ops(Shell& shell, Resources& resources);
void register_shortcut_ops(Shell& shell);
void register_http_ops(Shell& shell, Resources& resources);
void register_window_ops(Shell& shell);
// The single-instance channel, as restart hands it to the new run: `release` gives it
// up, `reclaim` takes it back when the new run could not start.
struct InstanceChannel {
  std::function<void()> release;
  std::function<void()> reclaim;
};

void register_process_ops(Shell& shell, const dispatch::AppEnv& env,
                          const InstanceChannel& channel);
void register_updater_ops(Shell& shell);

// Registers every area above; their state lives as long as the process. Call after
// the display is open.
void register_facility_ops(Shell& shell, const dispatch::AppEnv& env,
                           const InstanceChannel& channel);

// The asset scheme through which the page loads local files by path. Requests
// without an origin must carry `key`, which only the program's own page knows.
void register_asset_scheme(WebKitWebContext* context, const std::string& key);
void register_preview_scheme(WebKitWebContext* context);

// The diagram editor's scheme: the files of the editor's archive and its bridge script.
void register_diagram_scheme(WebKitWebContext* context);

// Hands files dropped on the main web view to the page with their paths, as the
// event "drag-drop". Call once the main window exists.
void install_file_drop(Shell& shell);

}  // namespace penrik::platform
