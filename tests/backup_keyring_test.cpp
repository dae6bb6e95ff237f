// The automatic-backup password in the keyring: the two commands against a real
// Secret Service (gnome-keyring on a private session bus, unlocked at its start), and
// on a bus where no keyring runs or can be started. libsecret keeps its connection
// to the bus for the life of a process, so each scene runs in a child process of
// this test program with the bus of its own in its environment.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "support/silent_service.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::put_file;
using testing::ScratchDir;

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::vector<std::string> with_env(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    if (extra.count(kv.substr(0, kv.find('='))) == 0) out.push_back(kv);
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

struct Ran {
  bool ok = false;
  std::string out;
};

// Runs a program to its end with this environment; its standard output.
Ran run(std::vector<std::string> argv, const std::map<std::string, std::string>& extra,
        const std::string& input = "") {
  auto envs = with_env(extra);
  auto a = c_strings(argv);
  auto e = c_strings(envs);
  GPid pid = 0;
  gint in = -1, out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, a.data(), e.data(),
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                nullptr, nullptr, &pid, &in, &out, nullptr, &error)) {
    Ran r;
    r.out = error->message;
    g_error_free(error);
    return r;
  }
  if (!input.empty()) (void)!::write(in, input.data(), input.size());
  ::close(in);
  Ran r;
  char buf[4096];
  for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) r.out.append(buf, n);
  ::close(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// A session bus of its own that starts no service on demand, and, when asked, an
// unlocked gnome-keyring serving the Secret Service on it. Both end with the object.
class KeyringBus {
 public:
  KeyringBus(const ScratchDir& s, bool with_keyring) {
    fs::create_directories(s / "home");
    fs::create_directories(s / "data");
    fs::create_directories(s / "run");
    fs::permissions(s / "run", fs::perms::owner_all);
    env_ = {{"HOME", s.str("home")},
            {"XDG_DATA_HOME", s.str("data")},
            {"XDG_RUNTIME_DIR", s.str("run")}};
    put_file(s / "bus.conf",
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig><type>session</type>\n"
             "<listen>unix:dir=" +
                 s.str("run") +
                 "</listen><auth>EXTERNAL</auth>\n"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    address = start({"dbus-daemon", "--config-file=" + s.str("bus.conf"), "--nofork",
                     "--print-address"},
                    bus_pid_, true);
    if (address.empty()) {
      problem = "dbus-daemon gave no address";
      return;
    }
    env_["DBUS_SESSION_BUS_ADDRESS"] = address;
    if (!with_keyring) return;
    start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
          keyring_pid_, false, "test-login-password");
    for (int i = 0; i < 500; ++i) {
      Ran r = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                   "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                   "string:org.freedesktop.secrets"},
                  env_);
      if (r.out.find("boolean true") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem = "gnome-keyring did not come up on the bus";
  }
  ~KeyringBus() {
    for (GPid pid : {keyring_pid_, bus_pid_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
  const std::map<std::string, std::string>& env() const { return env_; }

  std::string address;
  std::string problem;

 private:
  // Starts a program that keeps running; answers its first line when asked to.
  std::string start(std::vector<std::string> argv, GPid& pid, bool first_line,
                    const std::string& input = "") {
    auto envs = with_env(env_);
    auto a = c_strings(argv);
    auto e = c_strings(envs);
    gint in = -1, out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, a.data(), e.data(),
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                  nullptr, nullptr, &pid, &in, &out, nullptr, &error)) {
      problem = error->message;
      g_error_free(error);
      return {};
    }
    if (!input.empty()) (void)!::write(in, input.data(), input.size());
    ::close(in);
    std::string line;
    if (first_line) {
      char c;
      while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    }
    ::close(out);
    return line;
  }

  std::map<std::string, std::string> env_;
  GPid bus_pid_ = 0;
  GPid keyring_pid_ = 0;
};

// Runs a scene of this program in a child with the bus's environment.
bool run_scene(const std::string& scene, std::map<std::string, std::string> extra) {
  Ran r = run({fs::read_symlink("/proc/self/exe").string(),
               "--gtest_filter=BackupKeyringScene.DISABLED_" + scene,
               "--gtest_also_run_disabled_tests"},
              extra);
  if (!r.ok) ADD_FAILURE() << r.out;
  return r.ok;
}

std::map<std::string, std::string> plus(std::map<std::string, std::string> a,
                                        const std::map<std::string, std::string>& b) {
  for (const auto& [k, v] : b) a[k] = v;
  return a;
}

// --- scenes (run in a child) ---------------------------------------------------------

TEST(BackupKeyringScene, DISABLED_Store) {
  CommandHarness h;
  h.platform.real_desktop = true;
  Outcome o = h.call("backup_keyring_write", Json{{"password", env("SCENE_VALUE")}});
  ASSERT_TRUE(o.ok()) << o.message();
  Outcome r = h.call("backup_keyring_read");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r.json(), env("SCENE_VALUE"));
}

TEST(BackupKeyringScene, DISABLED_Read) {
  CommandHarness h;
  h.platform.real_desktop = true;
  Outcome r = h.call("backup_keyring_read");
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(r.json(), env("SCENE_VALUE"));
}

TEST(BackupKeyringScene, DISABLED_Unreachable) {
  CommandHarness h;
  h.platform.real_desktop = true;
  Outcome r = h.call("backup_keyring_read");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "The name org.freedesktop.secrets was not provided by any .service files");
  Outcome w = h.call("backup_keyring_write", Json{{"password", "kept nowhere"}});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.message(), r.message());
  // Deleting needs the keyring too: "nothing stored" is never assumed.
  EXPECT_FALSE(h.call("backup_keyring_write", Json{{"password", ""}}).ok());
}

// A keyring that takes calls and never answers: each command fails within the D-Bus
// time limit with a clear text, whatever it asked.
TEST(BackupKeyringScene, DISABLED_Silent) {
  CommandHarness h;
  h.platform.real_desktop = true;
  const char* const asks[] = {nullptr, "kept nowhere", ""};  // read, store, delete
  for (const char* password : asks) {
    const auto start = std::chrono::steady_clock::now();
    Outcome o = password == nullptr
                    ? h.call("backup_keyring_read")
                    : h.call("backup_keyring_write", Json{{"password", password}});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(o.ok()) << (password ? password : "read");
    EXPECT_EQ(o.message(), "The keyring did not answer within 3 seconds");
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(5000));
  }
}

// --- the tests -----------------------------------------------------------------------

TEST(BackupKeyring, StoresReplacesAndDeletesThePasswordOfThisProfile) {
  ScratchDir s;
  KeyringBus bus(s, true);
  ASSERT_EQ(bus.problem, "");
  const auto profile = [&](const char* data) {
    return plus(bus.env(), {{"XDG_DATA_HOME", s.str(data)}});
  };

  // Nothing stored reads as an empty password.
  ASSERT_TRUE(run_scene("Read", plus(profile("data"), {{"SCENE_VALUE", ""}})));

  const std::string first = "pässwörd ไทย \"quoted\" \\ end";
  ASSERT_TRUE(run_scene("Store", plus(profile("data"), {{"SCENE_VALUE", first}})));
  // Another process (the keyring's own tool) finds it by its attributes and label.
  Ran found = run({"secret-tool", "lookup", "application", "com.brackenfieldco.penrik", "name",
                   "autobackup-password"},
                  bus.env());
  ASSERT_TRUE(found.ok) << found.out;
  EXPECT_EQ(found.out, first);
  Ran listed = run({"secret-tool", "search", "--all", "name", "autobackup-password"}, bus.env());
  EXPECT_NE(listed.out.find("label = Penrik automatic backup password"), std::string::npos)
      << listed.out;

  // Another profile (another data folder) has none of its own.
  ASSERT_TRUE(run_scene("Read", plus(profile("other-data"), {{"SCENE_VALUE", ""}})));

  // A new password replaces the old one: one item, the new text.
  ASSERT_TRUE(run_scene("Store", plus(profile("data"), {{"SCENE_VALUE", "second"}})));
  listed = run({"secret-tool", "search", "--all", "name", "autobackup-password"}, bus.env());
  EXPECT_EQ(listed.out.find("label ="), listed.out.rfind("label =")) << listed.out;
  ASSERT_TRUE(run_scene("Read", plus(profile("data"), {{"SCENE_VALUE", "second"}})));

  // An empty password deletes the item.
  ASSERT_TRUE(run_scene("Store", plus(profile("data"), {{"SCENE_VALUE", ""}})));
  found = run({"secret-tool", "lookup", "name", "autobackup-password"}, bus.env());
  EXPECT_EQ(found.out, "");
  ASSERT_TRUE(run_scene("Read", plus(profile("data"), {{"SCENE_VALUE", ""}})));
}

TEST(BackupKeyring, WithoutAKeyringBothCommandsFailWithItsText) {
  ScratchDir s;
  KeyringBus bus(s, false);
  ASSERT_EQ(bus.problem, "");
  ASSERT_TRUE(run_scene("Unreachable", bus.env()));
}

TEST(BackupKeyring, AKeyringThatNeverAnswersIsGivenUpWithinTheLimit) {
  ScratchDir s;
  KeyringBus bus(s, false);
  ASSERT_EQ(bus.problem, "");
  testing::SilentService keyring(
      bus.address, "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "<node><interface name='org.freedesktop.Secret.Service'>"
      "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
      "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
      "</interface></node>");
  ASSERT_EQ(keyring.problem, "");
  ASSERT_TRUE(run_scene("Silent", bus.env()));
  EXPECT_GE(keyring.calls(), 3);
}

TEST(BackupKeyring, TheCommandsRunOffTheMainThread) {
  CommandHarness h;
  EXPECT_EQ(h.dispatcher.find("backup_keyring_read")->mode, dispatch::RunMode::TaskPool);
  EXPECT_EQ(h.dispatcher.find("backup_keyring_write")->mode, dispatch::RunMode::TaskPool);
  Outcome missing = h.call("backup_keyring_write", Json::object());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(),
            "invalid args `password` for command `backup_keyring_write`: command "
            "backup_keyring_write missing required key password");
}

}  // namespace
}  // namespace penrik
