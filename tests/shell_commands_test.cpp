#include "app/shell_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "support/dispatch.h"

namespace penrik::app {
namespace {

using testing::CommandHarness;

TEST(ShellCommands, PlatformAndDeviceName) {
  CommandHarness h;
  for (int i = 0; i < 2; ++i) {
    auto out = h.call("app_platform");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.json(), "desktop");
  }
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  auto name = h.call("device_default_name");
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name.json(), host);
}

// A fragment copied from a browser in the header form, with correct byte offsets.
std::string header_form(const std::string& html, const std::string& version = "0.9") {
  std::string head_tmpl =
      "Version:" + version +
      "\r\nStartHTML:{S}\r\nEndHTML:{E}\r\nStartFragment:0000000000\r\nEndFragment:0000000000\r\n";
  std::size_t start = head_tmpl.size() + 2 * 7;  // each 3-letter placeholder becomes 10 digits
  auto pad = [](std::size_t v) {
    std::string s = std::to_string(v);
    return std::string(10 - s.size(), '0') + s;
  };
  std::string head = head_tmpl;
  head.replace(head.find("{S}"), 3, pad(start));
  head.replace(head.find("{E}"), 3, pad(start + html.size()));
  return head + html;
}

TEST(ClipboardHtml, ReadsTheHeaderFormAndPlainHtml) {
  const std::string doc =
      "<html><body>\r\n<!--StartFragment--><b>\xE0\xB8\x81</b><!--EndFragment-->\r\n</body></html>";
  struct Case {
    std::string data;
    std::string html;
  };
  const Case cases[] = {
      {header_form(doc), doc},
      {doc + "", doc},  // plain HTML, as most programs put it on this desktop
      {"", ""},
      {"caf\xE9", ""},                                         // not UTF-8
      {"Version:0.9\r\nStartHTML:30\r\nEndHTML:10\r\n", ""},   // start after end
      {"Version:0.9\r\nStartHTML:0\r\nEndHTML:9999\r\n", ""},  // end beyond the data
      // The header ends at the first unreadable offset; what was read so far counts.
      {"Version:0.9\r\nStartHTML:+13\r\nEndHTML:x\r\nEndHTML:3\r\n",
       "StartHTML:+13\r\nEndHTML:x\r\nEndHTML:3\r\n"},
      {"Version:0.9\r\nEndHTML:5\r\n\xE0\xB8\x81", "Versi"},
      {"Version:0.9\r\nStartHTML:28\r\n\xE0\xB8\x81", ""},  // inside a character
  };
  for (const auto& c : cases) EXPECT_EQ(html_from_clipboard_data(c.data), c.html) << c.data;

  // UTF-16 with a byte-order mark, as some programs offer "text/html".
  std::string utf16{"\xFF\xFE", 2};
  for (char16_t u : std::u16string(u"<p>\u0e01\U0001F600</p>")) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(html_from_clipboard_data(utf16), "<p>\xE0\xB8\x81\xF0\x9F\x98\x80</p>");
}

TEST(ClipboardHtml, CommandAnswersEmptyWithoutHtml) {
  CommandHarness h;
  auto none = h.call("read_clipboard_html");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.json(), "");
  h.platform.clipboard = header_form("<i>x</i>");
  auto some = h.call("read_clipboard_html");
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some.json(), "<i>x</i>");
}

TEST(SystemFonts, SortsByLowerCaseStablyAndDropsRepeats) {
  using V = std::vector<std::string>;
  struct Case {
    V in, out;
  };
  const Case cases[] = {
      // Three faces of one family give one entry.
      {{"Noto Serif", "DejaVu Sans", "Noto Serif", "Noto Serif"}, {"DejaVu Sans", "Noto Serif"}},
      // Names differing only in case stay, side by side, in enumeration order.
      {{"inter", "Abc", "Inter"}, {"Abc", "inter", "Inter"}},
      // Only neighbours are compared.
      {{"Foo", "foo", "Foo"}, {"Foo", "foo", "Foo"}},
      {{".Hidden", "Zeta", "Ab", "A"}, {"A", "Ab", "Zeta"}},
      {{"\xC3\x89"
        "cole",
        "Ecole",
        "\xC3\xA9"
        "a"},
       {"Ecole",
        "\xC3\xA9"
        "a",
        "\xC3\x89"
        "cole"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sort_font_families(c.in), c.out);
}

TEST(SystemFonts, CommandListsInstalledFamilies) {
  CommandHarness h;
  auto out = h.call("list_system_fonts");
  ASSERT_TRUE(out.ok());
  ASSERT_TRUE(out.json().is_array());
  std::vector<std::string> names;
  for (const auto& n : out.json()) names.push_back(n.get<std::string>());
  EXPECT_EQ(sort_font_families(names), names);  // already in the page's order
}

}  // namespace
}  // namespace penrik::app
