/*
 * Asks for the HTML, waits a little after each empty answer and asks again, until data, the last
 * try or the overall time limit ends the read. One shared HtmlRead holds the state; the pending
 * ask and the timers each keep it alive through their own shared pointer.
 */
#include "platform/gio/html_retry.h"

#include <glib.h>

#include <memory>
#include <utility>

namespace penrik::platform::gio {
namespace {

struct HtmlRead {
  HtmlAsk ask;
  HtmlAnswer done;
  HtmlRetry rules;
  int tries = 0;
  guint limit = 0;
  bool finished = false;

  // The one way out for data, exhausted tries and the limit. The flag is set before done runs, so
  // whatever comes later finds the read finished.
  void finish(std::optional<std::string> html) {
    if (finished) return;
    finished = true;
    if (limit != 0) g_source_remove(limit);
    limit = 0;
    done(std::move(html));
  }
};
using HtmlReadPtr = std::shared_ptr<HtmlRead>;

void delete_read(gpointer p) { delete static_cast<HtmlReadPtr*>(p); }

void ask_once(HtmlReadPtr read) {
  ++read->tries;
  read->ask([read](std::optional<std::string> html) {
    HtmlRead& r = *read;
    if (r.finished) return;
    if (html) {
      r.finish(std::move(html));
    } else if (r.tries >= r.rules.tries) {
      // With 11 tries and 5 ms there are at most ten waits, about 50 ms plus the time the asks
      // take.
      r.finish(std::nullopt);
    } else {
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, r.rules.retry_ms,
          [](gpointer p) -> gboolean {
            HtmlReadPtr again = *static_cast<HtmlReadPtr*>(p);
            if (!again->finished) ask_once(again);
            return G_SOURCE_REMOVE;
          },
          new HtmlReadPtr(read), delete_read);
    }
  });
}

}  // namespace

void read_html_with_retries(HtmlAsk ask, HtmlAnswer done, HtmlRetry rules) {
  auto read = std::make_shared<HtmlRead>();
  read->ask = std::move(ask);
  read->done = std::move(done);
  read->rules = rules;
  // Armed before the first ask, so an ask that answers at once finds the timer and removes it.
  read->limit = g_timeout_add_full(
      G_PRIORITY_DEFAULT, rules.limit_ms,
      [](gpointer p) -> gboolean {
        HtmlRead& r = **static_cast<HtmlReadPtr*>(p);
        r.limit = 0;  // this source ends by returning
        r.finish(std::nullopt);
        return G_SOURCE_REMOVE;
      },
      new HtmlReadPtr(read), delete_read);
  ask_once(std::move(read));
}

}  // namespace penrik::platform::gio
