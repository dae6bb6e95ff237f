// Which machines draw the web views without the GL compositor: those whose GL would
// run in a software rasteriser.
#include <gtest/gtest.h>

#include <vector>

#include "kb_test_support.h"
#include "platform/gtk/headless/drawing_mode.h"

namespace penrik::platform {
namespace {

// Both inputs are arguments, the forcing value and the device folder, so a row can describe a
// machine other than the one that runs the test.
TEST(DrawingMode, SoftwareGlWhereNoRenderNodeOrWhenForced) {
  struct Case {
    const char* label;
    bool dri_exists;
    std::vector<const char*> nodes;
    const char* forced;
    bool software;
  };
  for (const Case& c : {
           Case{"no GPU device folder", false, {}, nullptr, true},
           Case{"an empty device folder", true, {}, nullptr, true},
           Case{"a display card without a render node", true, {"card0"}, nullptr, true},
           Case{"a render node", true, {"card0", "renderD128"}, nullptr, false},
           Case{"a render node, software forced", true, {"renderD128"}, "1", true},
           Case{"a render node, software forced by word", true, {"renderD128"}, "true", true},
           Case{"a render node, forcing switched off", true, {"renderD128"}, "0", false},
           Case{"a render node, forcing said false", true, {"renderD128"}, "false", false},
           Case{"a render node, forcing empty", true, {"renderD128"}, "", false},
           Case{"a name that only starts like one", true, {"render"}, nullptr, true},
       }) {
    // A new folder for every row: the renderD128 of one row would otherwise still be there when "a
    // name that only starts like one" expects software drawing.
    penrik::testing::TempDir home;
    const std::filesystem::path dri = home.path() / "dri";
    // A missing folder and an empty one are separate rows, since reading them can fail in
    // different ways.
    if (c.dri_exists) {
      std::filesystem::create_directory(dri);
      for (const char* node : c.nodes) penrik::testing::write_bytes(dri / node, "");
    }
    // The nodes decide when the forcing value is null, "", "0" or "false"; "1" and "true" win over
    // a render node.
    EXPECT_EQ(penrik_gl_is_software(c.forced, dri.c_str()) != 0, c.software) << c.label;
  }
}

}  // namespace
}  // namespace penrik::platform
