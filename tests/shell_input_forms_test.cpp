// Forms the shell turns page and desktop input into: shortcut texts for the X11 key
// grabber, and the uri-list of dropped files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/gio/accelerator.h"
#include "platform/gio/uri_list.h"

namespace penrik::platform {
namespace {

TEST(GtkAccelerator, ConvertsThePageShortcutTexts) {
  struct Case {
    // The last plus can be the key itself: "Control++" splits into Control and the key "+", which
    // comes out by name as plus, just as "," becomes comma.
    const char* text;
    // Holds nullopt where the text must be refused: no key, two keys, an unknown modifier or key
    // name, or a plain key with no modifier.
    std::optional<std::string> grab;
  } cases[] = {
      {"CommandOrControl+Alt+N", "<Ctrl><Alt>N"},
      {"CommandOrControl+Alt+K", "<Ctrl><Alt>K"},
      {"Control+Alt+l", "<Ctrl><Alt>L"},
      {"Alt+Control+N", "<Ctrl><Alt>N"},  // one order, whatever the spelling
      {"Control+Super+Shift+Space", "<Ctrl><Shift><Super>space"},
      {"Control+Alt+Up", "<Ctrl><Alt>Up"},
      {"Control+PageDown", "<Ctrl>Page_Down"},
      {"Control+,", "<Ctrl>comma"},
      {"Control++", "<Ctrl>plus"},
      {"Control+Shift+7", "<Ctrl><Shift>7"},
      {"Alt+F5", "<Alt>F5"},
      {"F9", "F9"},         // function keys may stand alone
      {"N", std::nullopt},  // a plain key would be taken from every program
      {"", std::nullopt},
      {"Control+Alt", std::nullopt},
      {"Control+A+B", std::nullopt},
      {"Hyper+N", std::nullopt},
      {"Control+Alt+Nope", std::nullopt},
      {"Control+F0", std::nullopt},
  };
  // Streaming the text names the failing row, and EXPECT_EQ lets the remaining rows still run.
  for (const auto& c : cases) EXPECT_EQ(to_gtk_accelerator(c.text), c.grab) << c.text;
}

TEST(GtkAccelerator, NamesOtherCharactersThroughTheKeyboardLayer) {
  // This lookup knows a single character, so the result does not depend on the keyboard layout of
  // the machine running the test.
  auto thai = [](char32_t ch) -> std::optional<std::string> {
    if (ch == U'\u0E01') return "Thai_kokai";
    return std::nullopt;
  };
  EXPECT_EQ(to_gtk_accelerator("Control+Alt+\u0E01", thai), "<Ctrl><Alt>Thai_kokai");
  EXPECT_EQ(to_gtk_accelerator("Control+Alt+\u00E9", thai), std::nullopt);
  // With no lookup passed, the same character that converted above is refused.
  EXPECT_EQ(to_gtk_accelerator("Control+Alt+\u0E01"), std::nullopt);
}

TEST(UriList, GivesTheLocalPathsOfDroppedFiles) {
  std::string list =
      "# dragged from the file manager\r\n"
      "file:///home/ann/Notes/plan%20A.md\r\n"
      "file:///home/ann/%E0%B8%81.png\r\n"
      "https://example.org/picture.png\r\n"
      "\r\n"
      "file://localhost/srv/shared/x.txt\r\n"
      "file://elsewhere.example/srv/y.txt\r\n"
      "file:///tmp/last-without-newline";
  // Order follows the list. Escapes decode bytewise, so %E0%B8%81 becomes the three UTF-8 bytes of
  // U+0E01. The localhost entry counts as local, while the other host and the https entry are
  // dropped without spoiling the rest.
  std::vector<std::string> expected{"/home/ann/Notes/plan A.md", "/home/ann/\u0E01.png",
                                    "/srv/shared/x.txt", "/tmp/last-without-newline"};
  EXPECT_EQ(paths_from_uri_list(list), expected);
  EXPECT_TRUE(paths_from_uri_list("").empty());
  EXPECT_TRUE(paths_from_uri_list("not a uri\n").empty());
}

}  // namespace
}  // namespace penrik::platform
