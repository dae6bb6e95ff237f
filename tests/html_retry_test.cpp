// Reading the clipboard's HTML: an owner that gives nothing at first is asked again,
// and a read ends within its bound whatever the owner does.
#include "platform/gio/html_retry.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "support/main_loop.h"

namespace penrik::platform::gio {
namespace {

using testing::pump_until;

// A clipboard owner that answers each ask from its script, on the main context; an
// ask past the script's end is never answered.
struct Owner {
  std::deque<std::optional<std::string>> script;
  int asks = 0;
  std::vector<HtmlAnswer> unanswered;

  HtmlAsk ask() {
    return [this](HtmlAnswer answer) {
      ++asks;
      if (script.empty()) {
        unanswered.push_back(std::move(answer));
        return;
      }
      auto* later = new std::pair<HtmlAnswer, std::optional<std::string>>(std::move(answer),
                                                                          script.front());
      script.pop_front();
      g_idle_add(
          [](gpointer p) -> gboolean {
            std::unique_ptr<std::pair<HtmlAnswer, std::optional<std::string>>> a(
                static_cast<std::pair<HtmlAnswer, std::optional<std::string>>*>(p));
            a->first(a->second);
            return G_SOURCE_REMOVE;
          },
          later);
    };
  }
};

struct Got {
  int times = 0;
  std::optional<std::string> html;
};

HtmlAnswer into(Got& got) {
  return [&got](std::optional<std::string> html) {
    ++got.times;
    got.html = std::move(html);
  };
}

TEST(ClipboardHtmlRead, AnOwnerThatGivesNothingFirstIsAskedAgain) {
  struct Case {
    const char* label;
    std::deque<std::optional<std::string>> script;
    std::optional<std::string> html;
    int asks;
  };
  const std::deque<std::optional<std::string>> nothing(11, std::nullopt);
  const Case cases[] = {
      {"at once", {"<b>x</b>"}, "<b>x</b>", 1},
      {"on the second ask", {std::nullopt, "<b>x</b>"}, "<b>x</b>", 2},
      {"on the last ask", [&] {
         auto s = std::deque<std::optional<std::string>>(10, std::nullopt);
         s.push_back("<i>y</i>");
         return s;
       }(), "<i>y</i>", 11},
      {"never", nothing, std::nullopt, 11},
      {"empty data is data", {std::nullopt, ""}, "", 2},
  };
  for (const auto& c : cases) {
    Owner owner;
    owner.script = c.script;
    Got got;
    read_html_with_retries(owner.ask(), into(got));
    ASSERT_TRUE(pump_until([&] { return got.times > 0; })) << c.label;
    EXPECT_EQ(got.html, c.html) << c.label;
    EXPECT_EQ(owner.asks, c.asks) << c.label;
    // Nothing more comes: no further ask, no second answer.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    g_usleep(20 * 1000);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(got.times, 1) << c.label;
    EXPECT_EQ(owner.asks, c.asks) << c.label;
  }
}

TEST(ClipboardHtmlRead, AnOwnerThatNeverAnswersIsGivenUpAtTheBound) {
  Owner owner;
  Got got;
  const auto start = std::chrono::steady_clock::now();
  read_html_with_retries(owner.ask(), into(got));
  ASSERT_TRUE(pump_until([&] { return got.times > 0; }));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.html, std::nullopt);
  EXPECT_GE(took, std::chrono::milliseconds(950));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  // The owner's late answer changes nothing.
  ASSERT_EQ(owner.unanswered.size(), 1u);
  owner.unanswered[0]("<b>late</b>");
  EXPECT_EQ(got.times, 1);
  EXPECT_EQ(got.html, std::nullopt);
}

}  // namespace
}  // namespace penrik::platform::gio
