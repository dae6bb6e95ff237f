/*
 * Pins the application's built-in settings and the rules that choose its web view folder. The
 * first two tests build the permission table and the configuration and compare them with literal
 * values, so a changed setting has to be changed here too. The others check which program paths
 * count as development builds and how the folder follows from environment variables. The last one
 * sets and clears those variables for the whole process, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "lib/app_paths.h"

namespace penrik::config {
namespace {

TEST(PermissionTable, Holds118KeysAnd119Grants) {
  auto table = build_permission_table();
  EXPECT_EQ(table.size(), 118u);
  // With 118 keys and 119 grants, exactly one key carries two grants as long as no key has an
  // empty list.
  std::size_t grants = 0;
  for (const auto& [key, list] : table) grants += list.size();
  EXPECT_EQ(grants, 119u);
}

TEST(Configuration, MainWindowAndIdentity) {
  Config c = build_config();
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Penrik");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1100, 760));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(720, 520));
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_EQ(c.identifier, "com.brackenfieldco.penrik");
  EXPECT_EQ(c.version, "1.12.10");
  EXPECT_EQ(c.asset_scope, std::vector<std::string>{"**"});
  EXPECT_EQ(c.plugins.size(), 3u);
  EXPECT_EQ(c.plugins["deep-link"]["desktop"]["schemes"][0], "penrik");
  EXPECT_EQ(c.plugins["updater"]["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(c.plugins["updater"]["windows"]["installMode"], "passive");
  EXPECT_FALSE(c.plugins["fs"]["requireLiteralLeadingDot"].get<bool>());
}

TEST(DevelopmentBuild, IsRecognisedByItsBuildFolder) {
  struct Case {
    const char* path;
    bool dev;
  };
  // The two folder names must match whole and side by side, in any letter case and with either
  // slash; `releases` and `target-debug` are near misses.
  for (const Case& c : {
           Case{"/home/u/penrik/target/release/penrik", true},
           Case{"/home/u/penrik/target/debug/penrik", true},
           Case{"C:\\Src\\Penrik\\Target\\Debug\\penrik.exe", true},
           Case{"/opt/Penrik/TARGET/RELEASE/penrik", true},
           Case{"/usr/bin/penrik", false},
           Case{"/home/u/target/releases/penrik", false},
           Case{"/home/u/target-debug/penrik", false},
       }) {
    EXPECT_EQ(paths::is_dev_build_path(c.path), c.dev) << c.path;
  }
}

TEST(DevelopmentBuild, AnEarlierWebViewFolderWins) {
  // The test binary itself lives in a build folder, so it counts as a development build.
  ASSERT_TRUE(paths::is_dev_build());
  setenv("XDG_DATA_HOME", "/tmp/penrik-xdg", 1);
  setenv("WEBVIEW2_USER_DATA_FOLDER", "/somewhere/else", 1);
  paths::apply_dev_webview_folder();
  EXPECT_STREQ(getenv("WEBVIEW2_USER_DATA_FOLDER"), "/somewhere/else");
  // Only with the variable gone does the data folder decide: the path then takes the identifier
  // plus `.dev`, which keeps it apart from the `EBWebView` folder expected below.
  unsetenv("WEBVIEW2_USER_DATA_FOLDER");
  paths::apply_dev_webview_folder();
  EXPECT_STREQ(getenv("WEBVIEW2_USER_DATA_FOLDER"),
               "/tmp/penrik-xdg/com.brackenfieldco.penrik.dev/WebView2");
  EXPECT_EQ(paths::webview_profile_dir()->string(),
            "/tmp/penrik-xdg/com.brackenfieldco.penrik.dev/WebView2");
  unsetenv("WEBVIEW2_USER_DATA_FOLDER");
  EXPECT_EQ(paths::webview_profile_dir()->string(),
            "/tmp/penrik-xdg/com.brackenfieldco.penrik/EBWebView");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace penrik::config
