// The desktop hand-offs against the real GIO services: the freedesktop trash, the
// file manager over D-Bus and the default applications. GIO reads its environment
// (data folder, session bus) once per process, so each scene runs in a child
// process of this test program with an environment of its own; the parent prepares
// the scene and checks what came of it.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "support/silent_service.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::get_file;
using testing::put_file;
using testing::ScratchDir;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::vector<std::string> child_argv(const std::string& scene) {
  return {fs::read_symlink("/proc/self/exe").string(),
          "--gtest_filter=FilesDesktopScene.DISABLED_" + scene, "--gtest_also_run_disabled_tests"};
}

std::vector<std::string> child_env(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    if (extra.count(key) == 0) out.push_back(kv);
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Runs a scene in a child, iterating `context` meanwhile (for services this process
// provides); answers whether the scene passed, with its output for the log.
bool run_scene(const std::string& scene, const std::map<std::string, std::string>& extra,
               GMainContext* context = nullptr) {
  auto argv_s = child_argv(scene);
  auto env_s = child_env(extra);
  auto argv = c_strings(argv_s);
  auto envp = c_strings(env_s);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), envp.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                     &pid, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  for (;;) {
    if (context != nullptr) {
      while (g_main_context_iteration(context, FALSE)) {
      }
    }
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << scene << " did not finish";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Waits for a file another process is to make; answers whether it came.
bool wait_for(const fs::path& p) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::is_symlink(p) || fs::exists(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// --- the trash ----------------------------------------------------------------------

TEST(FilesDesktopScene, DISABLED_Trash) {
  CommandHarness h;
  h.platform.real_desktop = true;
  for (const char* name : {"a.md", "folder"}) {
    Outcome o =
        h.call("file_delete", Json{{"path", fmt::format("{}/{}", env("SCENE_WORK"), name)}});
    EXPECT_TRUE(o.ok()) << name << ": " << o.message();
  }
}

TEST(FilesDesktop, DeleteMovesFileAndFolderToTheTrash) {
  ScratchDir s;
  put_file(s / "work/a.md", "note");
  put_file(s / "work/folder/inner.md", "inner");
  fs::create_directories(s / "data");
  fs::create_directories(s / "home");
  ASSERT_TRUE(run_scene(
      "Trash",
      {{"XDG_DATA_HOME", s.str("data")}, {"HOME", s.str("home")}, {"SCENE_WORK", s.str("work")}}));
  EXPECT_FALSE(fs::exists(s / "work/a.md"));
  EXPECT_FALSE(fs::exists(s / "work/folder"));
  EXPECT_EQ(get_file(s / "data/Trash/files/a.md"), "note");
  EXPECT_EQ(get_file(s / "data/Trash/files/folder/inner.md"), "inner");
  std::string info = get_file(s / "data/Trash/info/a.md.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path=" + s.str("work/a.md")), std::string::npos) << info;
  EXPECT_TRUE(fs::exists(s / "data/Trash/info/folder.trashinfo"));
}

TEST(FilesDesktopScene, DISABLED_TrashRefused) {
  CommandHarness h;
  h.platform.real_desktop = true;
  Outcome o = h.call("file_delete", Json{{"path", fmt::format("{}/a.md", env("SCENE_WORK"))}});
  ASSERT_FALSE(o.ok());
  std::printf("refusal: %s\n", o.message().c_str());
  EXPECT_FALSE(o.message().empty());
  EXPECT_EQ(o.message().find('\n'), std::string::npos);
}

// Where the trash cannot be had, the answer is the trash's error and nothing is
// deleted in its place.
TEST(FilesDesktop, RefusedTrashDeletesNothing) {
  ScratchDir s;
  put_file(s / "work/a.md", "note");
  put_file(s / "blocker", "a file where the data folder should be");
  ASSERT_TRUE(run_scene("TrashRefused", {{"XDG_DATA_HOME", s.str("blocker/data")},
                                         {"HOME", s.str("blocker/home")},
                                         {"SCENE_WORK", s.str("work")}}));
  EXPECT_EQ(get_file(s / "work/a.md"), "note");
}

// --- the file manager over D-Bus ---------------------------------------------------------

// A private session bus that lives as long as the object.
class PrivateBus {
 public:
  PrivateBus() {
    gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                     const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address"),
                     nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                  &pid_, nullptr, &out, nullptr, &error)) {
      problem = error->message;
      g_error_free(error);
      return;
    }
    char buf[512];
    std::size_t have = 0;
    while (have < sizeof buf - 1) {
      ssize_t n = ::read(out, buf + have, 1);
      if (n <= 0 || buf[have] == '\n') break;
      ++have;
    }
    ::close(out);
    address = std::string(buf, have);
    if (address.empty()) problem = "dbus-daemon gave no address";
  }
  ~PrivateBus() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string address;
  std::string problem;

 private:
  GPid pid_ = 0;
};

// A stand-in for the file manager: records every ShowItems call.
class FakeFileManager {
 public:
  explicit FakeFileManager(const std::string& address) {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) {
      problem = error->message;
      g_error_free(error);
      return;
    }
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'>"
        "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
        "<arg type='s' name='startupId' direction='in'/></method>"
        "</interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};
    g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1", info->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply == nullptr) {
      problem = error->message;
      g_error_free(error);
    } else {
      g_variant_unref(reply);
    }
  }
  ~FakeFileManager() {
    if (bus_ != nullptr) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  GMainContext* context() { return context_; }

  std::vector<std::vector<std::string>> calls;
  std::string problem;

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation,
                      gpointer self) {
    auto* me = static_cast<FakeFileManager*>(self);
    std::vector<std::string> uris;
    if (std::string(method) == "ShowItems") {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(params, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      while (g_variant_iter_loop(iter, "&s", &uri)) uris.emplace_back(uri);
      g_variant_iter_free(iter);
    }
    me->calls.push_back(std::move(uris));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

TEST(FilesDesktopScene, DISABLED_Reveal) {
  CommandHarness h;
  h.platform.real_desktop = true;
  Outcome o = h.call("reveal_in_explorer", Json{{"path", env("SCENE_PATH")}});
  EXPECT_TRUE(o.ok()) << o.message();
}

// A path with quotes, a semicolon and a line break reaches the file manager as one
// exact file:// URI: nothing is quoted or split on the way.
TEST(FilesDesktop, RevealAsksTheFileManagerOverDBus) {
  ScratchDir s;
  const std::string name = "a \"q\";b\nc.md";
  put_file(s / name, "");
  PrivateBus bus;
  ASSERT_TRUE(bus.problem.empty()) << bus.problem;
  FakeFileManager manager(bus.address);
  ASSERT_TRUE(manager.problem.empty()) << manager.problem;
  ASSERT_TRUE(run_scene("Reveal",
                        {{"DBUS_SESSION_BUS_ADDRESS", bus.address}, {"SCENE_PATH", s.str(name)}},
                        manager.context()));
  ASSERT_EQ(manager.calls.size(), 1u);
  const std::string expected = "file://" + s.str() + "/a%20%22q%22%3Bb%0Ac.md";
  EXPECT_EQ(manager.calls[0], std::vector<std::string>{expected});
  gchar* back = g_filename_from_uri(manager.calls[0][0].c_str(), nullptr, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back), s.str(name));
  g_free(back);
}

// --- default applications -----------------------------------------------------------------

TEST(FilesDesktopScene, DISABLED_OpenAndRevealWithoutFileManager) {
  CommandHarness h;
  h.platform.real_desktop = true;
  Outcome web = h.call("open_external", Json{{"url", "https://example.com/a b/c?x=1&y=2"}});
  EXPECT_TRUE(web.ok()) << web.message();
  Outcome reveal = h.call("reveal_in_explorer", Json{{"path", env("SCENE_PATH")}});
  EXPECT_TRUE(reveal.ok()) << reveal.message();
  Outcome none = h.call("open_external", Json{{"url", "nosuchscheme://x"}});
  EXPECT_FALSE(none.ok());
}

// Addresses go to the default handler of their scheme unchanged, and without a file
// manager on the bus the item's folder is opened instead. The handlers here record
// the argument they were given as the target of a link.
TEST(FilesDesktop, DefaultApplicationsReceiveTheAddressAndTheFolder) {
  ScratchDir s;
  put_file(s / "work/a.md", "");
  fs::create_directories(s / "empty");
  auto handler = [&](const char* id, const char* marker) {
    put_file(s / "data/applications" / id,
             fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec=/usr/bin/ln -s %u {}\n"
                         "MimeType=x-scheme-handler/https;inode/directory;\nNoDisplay=true\n",
                         id, s.str(marker)));
  };
  handler("penrik-test-web.desktop", "web-marker");
  handler("penrik-test-folder.desktop", "folder-marker");
  put_file(s / "config/mimeapps.list",
           "[Default Applications]\nx-scheme-handler/https=penrik-test-web.desktop\n"
           "inode/directory=penrik-test-folder.desktop\n");
  ASSERT_TRUE(run_scene("OpenAndRevealWithoutFileManager",
                        {{"XDG_DATA_HOME", s.str("data")},
                         {"XDG_CONFIG_HOME", s.str("config")},
                         {"XDG_DATA_DIRS", s.str("empty")},
                         {"XDG_CONFIG_DIRS", s.str("empty")},
                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + s.str("no-bus")},
                         {"SCENE_PATH", s.str("work/a.md")}}));
  ASSERT_TRUE(wait_for(s / "web-marker"));
  EXPECT_EQ(fs::read_symlink(s / "web-marker").string(), "https://example.com/a b/c?x=1&y=2");
  ASSERT_TRUE(wait_for(s / "folder-marker"));
  // A local folder reaches its program as a plain path.
  EXPECT_EQ(fs::read_symlink(s / "folder-marker").string(), s.str("work"));
}

// --- services that never answer -------------------------------------------------------

// How long one command of a scene took, and its answer.
template <class Call>
std::pair<Outcome, std::chrono::milliseconds> timed(Call call) {
  const auto start = std::chrono::steady_clock::now();
  Outcome o = call();
  return {std::move(o), std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)};
}

TEST(FilesDesktopScene, DISABLED_RevealPastASilentFileManager) {
  CommandHarness h;
  h.platform.real_desktop = true;
  auto [o, took] = timed([&] { return h.call("reveal_in_explorer", Json{{"path", env("SCENE_PATH")}}); });
  EXPECT_TRUE(o.ok()) << o.message();
  EXPECT_GE(took.count(), 2900);
  EXPECT_LT(took.count(), 5000);
}

TEST(FilesDesktopScene, DISABLED_OpenWithASilentApplication) {
  CommandHarness h;
  h.platform.real_desktop = true;
  auto [o, took] = timed([&] { return h.call("open_external", Json{{"url", "https://example.com/"}}); });
  std::printf("answer: %s\n", o.ok() ? "ok" : o.message().c_str());
  EXPECT_LT(took.count(), 3500);
}

// The handlers of these scenes: a program for folders that records the folder it was
// given, and one for web addresses started over D-Bus.
std::map<std::string, std::string> silent_scene_env(const ScratchDir& s, const std::string& bus) {
  fs::create_directories(s / "empty");
  put_file(s / "data/applications/penrik-test-folder.desktop",
           fmt::format("[Desktop Entry]\nType=Application\nName=Folder\nExec=/usr/bin/ln -s %u {}\n"
                       "MimeType=inode/directory;\nNoDisplay=true\n",
                       s.str("folder-marker")));
  put_file(s / "data/applications/org.penrik.TestWeb.desktop",
           "[Desktop Entry]\nType=Application\nName=Web\nExec=/bin/true %u\nDBusActivatable=true\n"
           "MimeType=x-scheme-handler/https;\nNoDisplay=true\n");
  put_file(s / "config/mimeapps.list",
           "[Default Applications]\ninode/directory=penrik-test-folder.desktop\n"
           "x-scheme-handler/https=org.penrik.TestWeb.desktop\n");
  return {{"XDG_DATA_HOME", s.str("data")},
          {"XDG_CONFIG_HOME", s.str("config")},
          {"XDG_DATA_DIRS", s.str("empty")},
          {"XDG_CONFIG_DIRS", s.str("empty")},
          {"DBUS_SESSION_BUS_ADDRESS", bus},
          {"SCENE_PATH", s.str("work/a.md")}};
}

// A scene with its own bus, the handlers above, and on the bus a service that takes
// every call of its interface and never answers.
struct SilentScene {
  ScratchDir s;
  PrivateBus bus;
  std::optional<testing::SilentService> service;

  SilentScene(const char* name, const char* path, const char* interface) {
    put_file(s / "work/a.md", "");
    if (bus.problem.empty()) service.emplace(bus.address, name, path, interface);
  }
  std::string problem() const { return !bus.problem.empty() ? bus.problem : service->problem; }
  bool run(const std::string& scene) { return run_scene(scene, silent_scene_env(s, bus.address)); }
};

// A file manager that takes the call and never answers holds it no longer than the
// D-Bus time limit; the item's folder is opened instead.
TEST(FilesDesktop, AFileManagerThatNeverAnswersIsGivenUpWithinTheLimit) {
  SilentScene scene("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                    "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                    "<arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
                    "</interface></node>");
  ASSERT_EQ(scene.problem(), "");
  ASSERT_TRUE(scene.run("RevealPastASilentFileManager"));
  EXPECT_EQ(scene.service->calls(), 1);
  ASSERT_TRUE(wait_for(scene.s / "folder-marker"));
  EXPECT_EQ(fs::read_symlink(scene.s / "folder-marker").string(), scene.s.str("work"));
}

// An application started over D-Bus that never answers does not hold the command:
// the address is handed over without waiting for the application's reply.
TEST(FilesDesktop, AnApplicationStartedOverDBusThatNeverAnswersDoesNotHoldTheCall) {
  SilentScene scene(
      "org.penrik.TestWeb", "/org/penrik/TestWeb",
      "<node><interface name='org.freedesktop.Application'>"
      "<method name='Open'><arg type='as' direction='in'/><arg type='a{sv}' direction='in'/></method>"
      "<method name='Activate'><arg type='a{sv}' direction='in'/></method>"
      "</interface></node>");
  ASSERT_EQ(scene.problem(), "");
  ASSERT_TRUE(scene.run("OpenWithASilentApplication"));
  for (int i = 0; i < 200 && scene.service->calls() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(scene.service->calls(), 1);
}

}  // namespace
}  // namespace penrik
