#include "app/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lib/app_paths.h"
#include "support/dispatch.h"

namespace penrik::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

// Points the data folder at a fresh temporary folder for one test.
struct DataHome {
  fs::path root;
  std::string saved;
  bool had = false;
  DataHome() {
    std::string tmpl = (fs::temp_directory_path() / "penrik-session-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    if (const char* v = std::getenv("XDG_DATA_HOME")) {
      had = true;
      saved = v;
    }
    setenv("XDG_DATA_HOME", root.c_str(), 1);
  }
  ~DataHome() {
    if (had) {
      setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    fs::remove_all(root);
  }
  // Where the session of this test build lives (the test runs from a build folder).
  fs::path folder() const {
    return root /
           (paths::is_dev_build() ? "com.brackenfieldco.penrik.dev" : "com.brackenfieldco.penrik");
  }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SessionFolder, DevelopmentBuildsUseASiblingFolder) {
  using R = std::variant<fs::path, std::string>;
  EXPECT_EQ(session_folder("/d/com.brackenfieldco.penrik", false),
            R(fs::path("/d/com.brackenfieldco.penrik")));
  EXPECT_EQ(session_folder("/d/com.brackenfieldco.penrik", true),
            R(fs::path("/d/com.brackenfieldco.penrik.dev")));
  EXPECT_EQ(session_folder("/d/other/", true), R(fs::path("/d/other.dev")));
  EXPECT_EQ(session_folder("/d/bad\xFF", true), R(fs::path("/d/com.brackenfieldco.penrik.dev")));
  EXPECT_EQ(session_folder("/", true), R(std::string("app data dir has no parent")));
}

TEST(Session, FirstLoadIsNullAndCreatesTheFolder) {
  DataHome home;
  CommandHarness h;
  auto out = h.call("load_session");
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.json().is_null());
  EXPECT_TRUE(fs::is_directory(home.folder()));
}

TEST(Session, SavesAndLoadsTheTextByteForByte) {
  DataHome home;
  CommandHarness h;
  for (const std::string payload :
       {"{}", "", R"({"tabs":["/n/\u0e01.md"],"x":"a\r\nb"})", "not json at all \xE0\xB8\x81"}) {
    // The page sends the record as one buffer of bytes; the text form stays.
    for (bool raw : {false, true}) {
      CallBody body = raw ? CallBody(Bytes(payload.begin(), payload.end()))
                          : CallBody(Json{{"payload", payload}});
      ASSERT_TRUE(h.call("save_session", std::move(body)).ok()) << raw;
      EXPECT_EQ(read_all(home.folder() / "session.json"), payload);
      auto out = h.call("load_session");
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(out.json(), payload);
    }
  }
  // Nothing but the session file is left behind in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.folder())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"session.json"});
}

TEST(Session, BadFilesGiveAClearAnswerAndAreNotTouched) {
  DataHome home;
  CommandHarness h;
  ASSERT_TRUE(h.call("load_session").ok());
  auto file = home.folder() / "session.json";

  std::ofstream(file, std::ios::binary) << "{\"tabs\":[\xFF\xFE";
  auto garbled = h.call("load_session");
  EXPECT_FALSE(garbled.ok());
  EXPECT_EQ(garbled.message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_all(file), "{\"tabs\":[\xFF\xFE");  // kept as it was

  // Bytes that are not text are refused: stored, they would lose the whole session
  // at the next start.
  std::ofstream(file, std::ios::binary) << "{}";
  auto torn = h.call("save_session", Bytes{'{', '"', 0xE0, 0xB8});
  EXPECT_EQ(torn.message(), "The session record is not UTF-8 text");
  EXPECT_EQ(read_all(file), "{}");

  fs::remove(file);
  fs::create_directory(file);  // cannot be read as a file
  auto unreadable = h.call("load_session");
  EXPECT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.message(), "Is a directory (os error 21)");
  auto save = h.call("save_session", Json{{"payload", "{}"}});
  EXPECT_FALSE(save.ok());
  EXPECT_NE(save.message().find("(os error "), std::string::npos) << save.message();
}

TEST(Session, FolderThatCannotBeMadeIsReported) {
  DataHome home;
  std::ofstream(home.folder()) << "a file where the folder should be";
  CommandHarness h;
  auto out = h.call("load_session");
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(out.message(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace penrik::app
