// Pictures for the page are opened off the calling thread: the answer comes back to
// the caller's main loop later, never inside the call, and only regular files open.
#include "platform/gio/open_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <thread>

#include "support/files_scratch.h"
#include "support/main_loop.h"

namespace penrik::platform::gio {
namespace {

struct Answer {
  bool came = false;
  std::thread::id on;
  std::optional<std::string> bytes;  // nothing when no stream came
  goffset size = -1;
};

TEST(OpenForStream, AnswersOnTheCallersLoopWithRegularFilesOnly) {
  testing::ScratchDir dir;
  testing::put_file(dir / "a.png", "picture");
  testing::put_file(dir / "empty.png", "");
  ASSERT_EQ(::mkfifo(dir.str("pipe.png").c_str(), 0600), 0);
  std::filesystem::create_directories(dir / "folder.png");
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"a.png", "picture"}, {"empty.png", ""}, {"pipe.png", std::nullopt},
      {"folder.png", std::nullopt}, {"missing.png", std::nullopt},
  };
  for (const auto& c : cases) {
    Answer a;
    open_for_stream(dir.str(c.name), [&a](GFileInputStream* stream, goffset size) {
      a.came = true;
      a.on = std::this_thread::get_id();
      a.size = size;
      if (stream == nullptr) return;
      char buf[64];
      gsize got = 0;
      g_input_stream_read_all(G_INPUT_STREAM(stream), buf, sizeof buf, &got, nullptr, nullptr);
      a.bytes = std::string(buf, got);
    });
    EXPECT_FALSE(a.came) << c.name << ": answered inside the call";
    ASSERT_TRUE(testing::pump_until([&] { return a.came; })) << c.name;
    EXPECT_EQ(a.on, std::this_thread::get_id()) << c.name;
    EXPECT_EQ(a.bytes, c.bytes) << c.name;
    if (c.bytes) {
      EXPECT_EQ(a.size, static_cast<goffset>(c.bytes->size())) << c.name;
    }
  }
}

}  // namespace
}  // namespace penrik::platform::gio
