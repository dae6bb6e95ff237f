// The link handler's Exec= line reads back, through both levels of escaping a
// desktop entry has, as the program's exact path.
#include <gtest/gtest.h>

#include "platform/gio/desktop_entry.h"

namespace penrik::platform {
namespace {

TEST(DesktopEntry, ExecArgumentsAreQuotedThenEscapedAsStrings) {
  struct Case {
    const char* path;
    const char* written;
  };
  for (const Case& c : {
           Case{"/usr/bin/penrik", R"("/usr/bin/penrik")"},
           Case{"/opt/My Apps/penrik", R"("/opt/My Apps/penrik")"},
           Case{"/a\"b/penrik", R"("/a\\"b/penrik")"},
           Case{"/a$HOME/penrik", R"("/a\\$HOME/penrik")"},
           Case{"/a`x`/penrik", R"("/a\\`x\\`/penrik")"},
           Case{"/a\\b/penrik", R"("/a\\\\b/penrik")"},
           Case{"/100%u/penrik", R"("/100%%u/penrik")"},
           Case{"/a\nb/penrik", R"("/a\nb/penrik")"},
           Case{"/ไทย/penrik", R"("/ไทย/penrik")"},
       }) {
    EXPECT_EQ(desktop_exec_arg(c.path), c.written) << c.path;
  }
}

}  // namespace
}  // namespace penrik::platform
