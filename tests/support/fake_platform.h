#pragma once
// A platform that records what the core asked of it.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/gio/desktop.h"
#include "platform/gio/keyring.h"
#include "platform/platform.h"

namespace penrik::testing {

class FakePlatform : public platform::Platform {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(event, payload);
  }
  void bring_main_to_front() override {
    std::lock_guard lock(mu);
    ++fronted;
  }
  void clipboard_html(std::function<void(std::optional<std::string>)> done) override {
    std::optional<std::string> data;
    {
      std::lock_guard lock(mu);
      data = clipboard;
    }
    done(std::move(data));
  }

  // Desktop hand-offs: recorded, answered with `desktop_error` when set, and passed
  // on to the real GIO services when `real_desktop` is true.
  Result<void> move_to_trash(const std::string& path) override {
    return hand_off("trash", path, &platform::gio::move_to_trash);
  }
  Result<void> open_default_uri(const std::string& uri) override {
    return hand_off("open-uri", uri, &platform::gio::open_default_uri);
  }
  Result<void> open_default_path(const std::string& path) override {
    return hand_off("open-path", path, &platform::gio::open_default_path);
  }
  Result<void> reveal_in_file_manager(const std::string& path) override {
    return hand_off("reveal", path, &platform::gio::reveal_in_file_manager);
  }

  // The keyring: the real one when `real_desktop` is true, else a map in memory
  // (or `desktop_error` as the keyring's refusal).
  Result<std::string> read_secret(const std::string& name) override {
    if (real_desktop) return platform::gio::read_secret(name);
    std::lock_guard lock(mu);
    if (desktop_error) return Error{*desktop_error};
    auto it = secrets.find(name);
    return it == secrets.end() ? std::string() : it->second;
  }
  Result<void> store_secret(const std::string& name, const std::string& label,
                            const std::string& value) override {
    if (real_desktop) return platform::gio::store_secret(name, label, value);
    std::lock_guard lock(mu);
    if (desktop_error) return Error{*desktop_error};
    if (value.empty()) {
      secrets.erase(name);
    } else {
      secrets[name] = value;
    }
    return {};
  }

  std::mutex mu;
  std::map<std::string, std::string> secrets;
  std::vector<std::pair<std::string, Json>> events;
  int fronted = 0;
  std::optional<std::string> clipboard;
  std::vector<std::pair<std::string, std::string>> hand_offs;  // (kind, path or URI)
  std::optional<std::string> desktop_error;
  bool real_desktop = false;

 private:
  Result<void> hand_off(const char* kind, const std::string& what,
                        Result<void> (*real)(const std::string&)) {
    {
      std::lock_guard lock(mu);
      hand_offs.emplace_back(kind, what);
    }
    if (real_desktop) return real(what);
    if (desktop_error) return Error{*desktop_error};
    return {};
  }
};

}  // namespace penrik::testing
