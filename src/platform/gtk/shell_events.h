#pragma once
// Events the shell raises for the native side itself (not for the page), such as a
// link handed to the program. Main thread only.
#include <functional>
#include <string>

namespace penrik::platform {

// A link of the program's own scheme arrived; the payload is a JSON array of URLs.
inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

void listen_shell_event(const std::string& event, std::function<void(const std::string&)> handler);
void raise_shell_event(const std::string& event, const std::string& payload);

}  // namespace penrik::platform
