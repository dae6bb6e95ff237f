/*
 * Keeps handlers in one process-wide table keyed by event name and calls them, on the raising
 * thread, in the order they subscribed. Nothing here locks or unsubscribes, so a handler stays for
 * the life of the process.
 */
#include "platform/gtk/shell_events.h"

#include <map>
#include <vector>

namespace penrik::platform {
namespace {

std::multimap<std::string, std::function<void(const std::string&)>>& listeners() {
  static std::multimap<std::string, std::function<void(const std::string&)>> all;
  return all;
}

}  // namespace

void listen_shell_event(const std::string& event, std::function<void(const std::string&)> handler) {
  listeners().emplace(event, std::move(handler));
}

void raise_shell_event(const std::string& event, const std::string& payload) {
  // A copy, so a handler may subscribe further listeners.
  std::vector<std::function<void(const std::string&)>> handlers;
  auto [first, last] = listeners().equal_range(event);
  for (auto it = first; it != last; ++it) handlers.push_back(it->second);
  for (auto& h : handlers) h(payload);
}

}  // namespace penrik::platform
