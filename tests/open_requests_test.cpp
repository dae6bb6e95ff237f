#include "app/open_requests.h"
#include "app/initial_file.h"
#include "app/launch_args.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/dispatch.h"

namespace penrik::app {
namespace {

using testing::CommandHarness;
using testing::FakePlatform;
using Strings = std::vector<std::string>;

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "penrik-open-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name, const std::string& content) const {
    std::ofstream(path / name, std::ios::binary) << content;
    return (path / name).string();
  }
};

TEST(CaptureUrlFromArgs, FormsTheLinkFromFlags) {
  struct Case {
    Strings args;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {{"penrik", "--capture", "NEW", "--title", "a b", "--tags", "x,y"},
       "penrik://new?title=a%20b&tags=x%2Cy"},
      {{"penrik", "--capture", "kb", "--title"}, "penrik://kb?"},
      {{"penrik", "--capture", "kb"}, "penrik://kb?"},
      {{"penrik", "--capture"}, std::nullopt},
      {{"penrik", "--capture", "share", "--title", "x"}, std::nullopt},
      {{"penrik", "notes.md"}, std::nullopt},
      // Repeated flags add one pair each; unknown arguments are skipped; a value is
      // taken as it is even when it looks like a flag.
      {{"penrik", "x.md", "--capture", "append", "--image", "a.png", "stray", "--image", "b c.png",
        "--content", "--key", "--focus", "1"},
       "penrik://append?image=a.png&image=b%20c.png&content=--key&focus=1"},
      // Every byte but letters, digits and "-._~" is percent-encoded, UTF-8 per byte.
      {{"penrik", "--capture", "new", "--content", "\xE0\xB8\x81+/?&=%~_.-"},
       "penrik://new?content=%E0%B8%81%2B%2F%3F%26%3D%25~_.-"},
      {{"penrik", "--capture", "new", "--source", "s", "--caption", "c", "--key", "k"},
       "penrik://new?source=s&caption=c&key=k"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(capture_url_from_args(c.args), c.url) << ::testing::PrintToString(c.args);
  }
}

TEST(OpenRequests, EarlyRequestsComeBackOnceEachInOrder) {
  FakePlatform platform;
  OpenState state;
  handle_open_path(platform, state, "/n/a.md");
  handle_capture_url(platform, state, "penrik://new?content=1");
  handle_open_path(platform, state, "/n/pic.png");  // not a document: dropped
  handle_open_path(platform, state, "/n/b.txt");
  handle_capture_url(platform, state, "penrik://kb?content=2");
  EXPECT_TRUE(platform.events.empty());
  EXPECT_EQ(platform.fronted, 0);

  EXPECT_EQ(take_open_requests(state), (Strings{"/n/a.md", "/n/b.txt"}));
  // Once the page took one queue it is ready: a new capture goes out at once, ahead of
  // the captures still waiting, and the window stays where it is.
  handle_capture_url(platform, state, "penrik://append?content=3");
  ASSERT_EQ(platform.events.size(), 1u);
  EXPECT_EQ(platform.events[0].first, "capture-url");
  EXPECT_EQ(platform.events[0].second, "penrik://append?content=3");
  EXPECT_EQ(platform.fronted, 0);
  EXPECT_EQ(take_capture_requests(state),
            (Strings{"penrik://new?content=1", "penrik://kb?content=2"}));

  // Later calls (a reloaded page) get nothing again.
  EXPECT_TRUE(take_open_requests(state).empty());
  EXPECT_TRUE(take_capture_requests(state).empty());

  handle_open_path(platform, state, "/n/c.md");
  ASSERT_EQ(platform.events.size(), 2u);
  EXPECT_EQ(platform.events[1].first, "open-file-request");
  EXPECT_EQ(platform.events[1].second, "/n/c.md");
  EXPECT_EQ(platform.fronted, 1);
}

TEST(OpenRequests, TheTakeCommandsMarkThePageReady) {
  CommandHarness h;
  handle_open_path(h.platform, h.open_state, "/n/a.md");
  auto open = h.call("take_pending_open");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open.json(), Json::parse(R"(["/n/a.md"])"));
  auto capture = h.call("take_pending_capture");
  ASSERT_TRUE(capture.ok());
  EXPECT_EQ(capture.json(), Json::array());
  EXPECT_TRUE(h.open_state.frontend_ready);
}

TEST(OpenRequests, FirstLaunchQueuesLinksCapturesAndLaterFiles) {
  struct Case {
    Strings args;
    Strings open;
    Strings capture;
  };
  const Case cases[] = {
      {{"penrik", "a.md", "b.md", "pic.png"}, {"b.md"}, {}},
      {{"penrik", "--capture", "NEW", "--title", "a b", "--tags", "x,y", "c.md"},
       {},
       {"penrik://new?title=a%20b&tags=x%2Cy"}},
      // No capture list: the arguments from the third on are files, whatever they look like.
      {{"penrik", "--capture", "share", "--title", "x", "c.md"},
       {"share", "--title", "x", "c.md"},
       {}},
      {{"penrik", "penrik://kb?content=hi", "d.md"}, {"d.md"}, {"penrik://kb?content=hi"}},
      // Links are captured whether or not a capture list was formed; the list comes first.
      {{"penrik", "--capture", "kb", "penrik://new?content=x"},
       {},
       {"penrik://kb?", "penrik://new?content=x"}},
      {{"penrik", "penrik://", "penrik:/"}, {"penrik:/"}, {"penrik://"}},
      {{"penrik", "a.md", "bad\xFF.md", "ok.md"}, {"ok.md"}, {}},
      // An empty argument names no file; it used to reach the page as the path "".
      {{"penrik", "", "", "ok.md", ""}, {"ok.md"}, {}},
  };
  // Files are queued under their full path: the page keeps it and saves to it.
  const std::string cwd = std::filesystem::current_path().string();
  for (const auto& c : cases) {
    FakePlatform platform;
    OpenState state;
    handle_first_launch(platform, state, c.args);
    Strings open;
    for (const auto& p : c.open) open.push_back(cwd + "/" + p);
    EXPECT_EQ(state.pending_open, open) << ::testing::PrintToString(c.args);
    EXPECT_EQ(state.pending_capture, c.capture) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(platform.events.empty());
  }
}

TEST(OpenRequests, SecondLaunchWhileThePageIsReady) {
  struct Case {
    Strings args;
    int fronted;
    std::vector<std::pair<std::string, std::string>> events;
  };
  const Case cases[] = {
      {{"penrik"}, 1, {}},
      {{"penrik", "penrik://new?content=a", "penrik://kb?content=b"},
       0,
       {{"capture-url", "penrik://new?content=a"}, {"capture-url", "penrik://kb?content=b"}}},
      {{"penrik", "/p/pic.png"}, 1, {}},
      {{"penrik", "--capture", "append", "--content", "hi", "/p/a.md"},
       0,
       {{"capture-url", "penrik://append?content=hi"}}},
      // Relative paths are taken from the launching process's working folder.
      {{"penrik", "notes/a.md", "./b.md", "/abs/c.md", "penrik://new?content=x"},
       4,  // once for the launch, once per file
       {{"open-file-request", "/work/dir/notes/a.md"},
        {"open-file-request", "/work/dir/b.md"},
        {"open-file-request", "/abs/c.md"},
        {"capture-url", "penrik://new?content=x"}}},
      {{"penrik", "bad\xFF.md", "", "/p/ok.md"}, 2, {{"open-file-request", "/p/ok.md"}}},
  };
  for (const auto& c : cases) {
    FakePlatform platform;
    OpenState state;
    state.frontend_ready = true;
    on_second_instance(platform, state, c.args, "/work/dir");
    EXPECT_EQ(platform.fronted, c.fronted) << ::testing::PrintToString(c.args);
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto& [event, payload] : platform.events)
      seen.emplace_back(event, payload.get<std::string>());
    EXPECT_EQ(seen, c.events) << ::testing::PrintToString(c.args);
  }
}

TEST(OpenRequests, SecondLaunchBeforeThePageIsReadyQueues) {
  FakePlatform platform;
  OpenState state;
  on_second_instance(platform, state, {"penrik", "x.md", "penrik://kb?content=1"}, "/w");
  EXPECT_EQ(platform.fronted, 0);
  EXPECT_TRUE(platform.events.empty());
  EXPECT_EQ(state.pending_open, Strings{"/w/x.md"});
  EXPECT_EQ(state.pending_capture, Strings{"penrik://kb?content=1"});
  // Without a known working folder a relative path cannot be placed, so it is dropped.
  on_second_instance(platform, state, {"penrik", "y.md", "/abs/z.md"}, "");
  EXPECT_EQ(state.pending_open, (Strings{"/w/x.md", "/abs/z.md"}));
}

TEST(OpenRequests, ResolvesLaunchPathsOnlyOutsideCaptureLists) {
  EXPECT_EQ(resolve_launch_paths({"penrik", "a.md", "penrik://kb?x", "/b.md"}, "/home/u/"),
            (Strings{"penrik", "/home/u/a.md", "penrik://kb?x", "/b.md"}));
  Strings capture{"penrik", "--capture", "new", "--content", "rel/x"};
  EXPECT_EQ(resolve_launch_paths(capture, "/home/u"), capture);
  // Thousands of arguments pass through unchanged in number and order.
  Strings many{"penrik"};
  for (int i = 0; i < 5000; ++i) many.push_back("f" + std::to_string(i) + ".md");
  auto resolved = resolve_launch_paths(many, "/d");
  ASSERT_EQ(resolved.size(), many.size());
  EXPECT_EQ(resolved[4321], "/d/f4320.md");
}

TEST(InitialFile, AnswersTheFirstArgumentWhenItIsADocument) {
  TempDir dir;
  std::string md = dir.file("a.md", "# Title\nText\n");
  std::string mail = dir.file("letter.EML", "\xFF not read");
  std::string bad = dir.file("latin1.txt", "caf\xE9");
  const std::string folder = (dir.path / "folder.md").string();
  std::filesystem::create_directory(folder);
  struct Case {
    Strings args;
    bool ok;
    Json answer;
  };
  const Case cases[] = {
      {{"penrik", md, "b.md"}, true, Json{{"path", md}, {"content", "# Title\nText\n"}}},
      {{"penrik", mail}, true, Json{{"path", mail}, {"content", ""}}},
      {{"penrik"}, true, nullptr},
      {{"penrik", "--capture", "new"}, true, nullptr},
      {{"penrik", "pic.png"}, true, nullptr},
      {{"penrik", "penrik://kb?content=hi"}, true, nullptr},
      {{"penrik", "/no/such/file.md"},
       false,
       "Could not open initial file: No such file or directory (os error 2)"},
      {{"penrik", dir.path.string()},
       false,
       "Could not open initial file: Is a directory (os error 21)"},
      {{"penrik", bad}, false, "Could not open initial file: stream did not contain valid UTF-8"},
      // A folder named like a note.
      {{"penrik", folder}, false, "Could not open initial file: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    dispatch::AppEnv env;
    env.args = c.args;
    auto out = initial_file(env);
    ASSERT_EQ(out.ok(), c.ok) << ::testing::PrintToString(c.args) << out.message();
    if (c.ok) {
      EXPECT_EQ(out.json(), c.answer);
    } else {
      EXPECT_EQ(out.message(), c.answer.get<std::string>());
    }
  }
}

// A pipe, a device or an endless file named at launch is refused at once: the start
// neither hangs on a pipe nobody writes nor reads /dev/zero until memory runs out.
TEST(InitialFile, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const std::string fifo = (dir.path / "pipe.md").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
    dispatch::AppEnv env;
    env.args = {"penrik", path};
    auto out = initial_file(env);
    ASSERT_FALSE(out.ok()) << path;
    EXPECT_EQ(out.message(), "Could not open initial file: Not a file: " + path);
  }
}

TEST(InitialFile, AnswersARelativeNameAsAPathFromTheWorkingFolder) {
  TempDir dir;
  std::string md = dir.file("rel.md", "text");
  std::string rel = std::filesystem::relative(md).string();
  ASSERT_NE(rel.front(), '/');
  dispatch::AppEnv env;
  env.args = {"penrik", "./" + rel};
  auto out = initial_file(env);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out.json()["path"], (std::filesystem::current_path() / rel).string());
  EXPECT_EQ(out.json()["content"], "text");
}

TEST(InitialFile, SkipsANameThatIsNotUtf8) {
  TempDir dir;
  std::string raw = dir.file("caf\xE9.md", "text");
  dispatch::AppEnv env;
  env.raw_args = {"penrik", raw};
  env.args = {"penrik", "lossy"};
  auto out = initial_file(env);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.json().is_null());
}

TEST(InitialFile, RunsThroughTheDispatcher) {
  TempDir dir;
  std::string md = dir.file("n.md", "x");
  CommandHarness h;
  h.ctx.env.args = {"penrik", md};
  auto out = h.call("open_initial_file");
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_EQ(out.json(), (Json{{"path", md}, {"content", "x"}}));
  // The command leaves the queues and the ready flag alone.
  EXPECT_FALSE(h.open_state.frontend_ready);
}

}  // namespace
}  // namespace penrik::app
