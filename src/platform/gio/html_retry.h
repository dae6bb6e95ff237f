#pragma once
// Reading the clipboard's "text/html": the owner is asked again a few times when it
// gives nothing (some owners answer only once they have made the data), and the whole
// read is bounded, since an owner that never answers would otherwise hold the call for
// GTK's own half a minute. Its timers run on GLib's default main context (the GTK main
// loop's); the asking itself is the caller's, so the rule needs no display.
#include <functional>
#include <optional>
#include <string>

namespace penrik::platform::gio {

using HtmlAnswer = std::function<void(std::optional<std::string>)>;
// Asks the owner once; the data, or nothing, comes later through the answer, on the
// main context.
using HtmlAsk = std::function<void(HtmlAnswer)>;

struct HtmlRetry {
  int tries = 11;
  unsigned retry_ms = 5;
  unsigned limit_ms = 1000;
};

// `done` gets the first data an ask answers; nothing once `tries` asks gave nothing
// or `limit_ms` passed. Exactly once; answers that come later are dropped.
void read_html_with_retries(HtmlAsk ask, HtmlAnswer done, HtmlRetry rules = {});

}  // namespace penrik::platform::gio
