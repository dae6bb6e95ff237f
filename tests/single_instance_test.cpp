/*
 * Checks the byte form of a Handover and the claim on a folder that makes one run the Primary and
 * lets later starts hand their arguments to it. The claims work on real sockets in a temporary
 * folder. The Primary's handler runs while the test thread turns the default main context, so
 * callers get a thread or process of their own and the test pumps meanwhile. Malformed frames,
 * leftovers of an ended run, unsuitable folders and a foreign user are tried too.
 */
#include "platform/gio/single_instance.h"

#include "platform/gio/relaunch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/main_loop.h"

namespace penrik::platform {
namespace {

using testing::pump_until;

namespace fs = std::filesystem;

// Declared before the server in each test, so it is destroyed after it and the socket's folder
// outlives the server.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "penrik-instance-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, hence the writable string.
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

Handover sample() {
  return Handover{"/home/u/dir", {"penrik", "/home/u/dir/a.md", "penrik://kb?content=hi"}, ""};
}

// Sends raw bytes to the socket and closes; answers whether an answer byte came back.
bool send_raw(const fs::path& socket_path, const std::string& bytes) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = socket_path.string();
  // addr starts zeroed, so the path stays null-terminated as long as it is shorter than sun_path.
  std::copy(p.begin(), p.end(), addr.sun_path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return false;
  }
  (void)!write(fd, bytes.data(), bytes.size());
  // Closing only the sending side marks the end of the message and leaves the way open for the
  // answer.
  shutdown(fd, SHUT_WR);
  timeval t{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  char ack = 0;
  // An answer gives 1, a plain close 0, a timeout or reset -1; only the first counts as answered.
  bool answered = recv(fd, &ack, 1, 0) == 1;
  close(fd);
  return answered;
}

TEST(Handover, EncodesAndDecodesAnyBytes) {
  Handover many{"/d", {"penrik"}, ""};
  for (int i = 0; i < 5000; ++i) many.args.push_back("/d/file " + std::to_string(i) + ".md");
  // Covers empty fields, bytes that are not UTF-8 and a zero byte inside an argument; that one
  // needs its explicit length 3, or the string would end after "a".
  for (const Handover& h : {sample(), Handover{"", {}, ""}, Handover{"/d", {"penrik"}, "host-1234_TIME5678"},
                            Handover{"/\xFF", {"", "caf\xE9", std::string("a\0b", 3)}, ""}, many}) {
    auto frame = encode_handover(h);
    EXPECT_EQ(decode_handover(frame), h);
  }
}

TEST(Handover, RejectsMalformedFrames) {
  std::string good = encode_handover(sample());
  std::string oversized = good;
  // The four bytes after the PNRK mark announce the body's length; at 0xFF each they promise far
  // more than follows.
  oversized[4] = oversized[5] = oversized[6] = oversized[7] = '\xFF';
  std::string lying = good;
  lying[8] = '\x7F';  // the working folder claims more bytes than the body has
  // From no bytes at all to a header with an empty body. One byte missing and one byte too many
  // are both refused, so a frame must fit its length exactly.
  for (const std::string& bad :
       {std::string(), std::string("PNRK"), good.substr(0, good.size() - 1), good + "x",
        "XNRK" + good.substr(4), oversized, lying, std::string("PNRK\0\0\0\0", 8)}) {
    EXPECT_FALSE(decode_handover(bad).has_value()) << bad.size();
  }
}

TEST(SingleInstance, SecondStartHandsItsArgumentsToTheFirst) {
  TempDir dir;
  // Neither "run" nor "app" exists yet; the claim has to create both.
  auto folder = dir.path / "run" / "app";
  auto first = claim_single_instance(folder, {});
  ASSERT_EQ(first.role, ClaimResult::Role::Primary) << first.error;
  std::vector<Handover> got;
  first.server->serve([&](Handover h) { got.push_back(std::move(h)); });

  // The folder and the socket are this user's alone.
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(first.server->socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 20000 paths of 36 to 40 characters make about 789 kB, more than a socket usually buffers at
  // once, so the message has to be put together from many reads.
  Handover big{"/d", {"penrik"}, ""};
  for (int i = 0; i < 20000; ++i)
    big.args.push_back("/d/some/longer/folder/name/note-" + std::to_string(i) + ".md");
  for (const Handover& message : {sample(), big}) {
    // The caller waits for its answer, which comes only while this thread runs the loop; claiming
    // here directly would block both.
    auto second =
        std::async(std::launch::async, [&] { return claim_single_instance(folder, message); });
    // Reading the size after the launch is early enough, because got grows only inside pump_until.
    std::size_t before = got.size();
    ASSERT_TRUE(pump_until([&] { return got.size() > before; }));
    // No loop turns during get(), so the caller must need nothing more from it once the handler
    // has run.
    auto result = second.get();
    EXPECT_EQ(result.role, ClaimResult::Role::HandedOver) << result.error;
    EXPECT_EQ(got.back(), message);
  }
}

// A restart whose new run cannot start leaves this run holding the channel: a later
// start still hands its arguments over instead of running beside it.
TEST(SingleInstance, AFailedRestartKeepsTheChannel) {
  TempDir dir;
  auto folder = dir.path / "run" / "app";
  auto first = claim_single_instance(folder, {});
  ASSERT_EQ(first.role, ClaimResult::Role::Primary) << first.error;
  // Held apart from the claim's result so that the callbacks below can drop it and put a new one
  // in its place.
  std::unique_ptr<InstanceServer> server = std::move(first.server);
  std::vector<Handover> got;
  auto serve = [&] { server->serve([&](Handover h) { got.push_back(std::move(h)); }); };
  serve();

  auto started = relaunch(
      {(dir.path / "no-such-program").string()}, [&] { server.reset(); },
      [&] {
        // With any other role server stays null, and the ASSERT_NE below ends the test.
        auto again = claim_single_instance(folder, {});
        if (again.role != ClaimResult::Role::Primary) return;
        server = std::move(again.server);
        serve();
      });
  ASSERT_FALSE(started.ok());
  ASSERT_NE(server, nullptr);

  auto later =
      std::async(std::launch::async, [&] { return claim_single_instance(folder, sample()); });
  ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
  EXPECT_EQ(later.get().role, ClaimResult::Role::HandedOver);
  EXPECT_EQ(got.back(), sample());
}

TEST(SingleInstance, BadCallersAreDroppedAndTheNextOneIsHeard) {
  TempDir dir;
  auto first = claim_single_instance(dir.path / "app", {});
  ASSERT_EQ(first.role, ClaimResult::Role::Primary) << first.error;
  std::vector<Handover> got;
  first.server->serve([&](Handover h) { got.push_back(std::move(h)); });
  auto path = first.server->socket_path();

  std::string good = encode_handover(sample());
  std::string oversized = good;
  oversized[7] = '\x7F';
  std::string truncated = good.substr(0, good.size() - 3);
  // The last frame has a matching outer length of 4, but those four bytes announce a text of 9
  // bytes with nothing behind it.
  for (const std::string& bad : {std::string("garbage that is not a message"), truncated, oversized,
                                 std::string(), std::string("PNRK\x04\0\0\0\x09\0\0\0", 12)}) {
    auto sent = std::async(std::launch::async, [&] { return send_raw(path, bad); });
    // A zero wait only polls, so the loop keeps turning; calling get() at once would stop the
    // thread that has to serve the caller.
    ASSERT_TRUE(pump_until(
        [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_FALSE(sent.get()) << "answered a bad message of " << bad.size() << " bytes";
  }
  EXPECT_TRUE(got.empty());

  auto sent = std::async(std::launch::async, [&] { return send_raw(path, good); });
  ASSERT_TRUE(pump_until(
      [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  // The same listener answers after five bad callers, and the handler has run just once.
  EXPECT_TRUE(sent.get());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.front(), sample());
}

TEST(SingleInstance, ReplacesWhatAnEndedRunLeftBehind) {
  TempDir dir;
  auto folder = dir.path / "app";
  {
    // A run that ended: its socket file stays, nobody listens, the lock is free.
    auto ended = claim_single_instance(folder, {});
    ASSERT_EQ(ended.role, ClaimResult::Role::Primary);
  }
  // Guards the premise: without a leftover socket file the next claim would have nothing to
  // replace.
  ASSERT_TRUE(fs::exists(folder / "instance.sock"));
  chmod(folder.c_str(), 0755);  // loosened meanwhile: made private again

  auto next = claim_single_instance(folder, {});
  ASSERT_EQ(next.role, ClaimResult::Role::Primary) << next.error;
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::vector<Handover> got;
  next.server->serve([&](Handover h) { got.push_back(std::move(h)); });
  auto second =
      std::async(std::launch::async, [&] { return claim_single_instance(folder, sample()); });
  ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
  EXPECT_EQ(second.get().role, ClaimResult::Role::HandedOver);
}

TEST(SingleInstance, RefusesAFolderThatIsNotPlainlyThisUsers) {
  TempDir dir;
  fs::create_directory(dir.path / "real");
  // The target itself would do, as the test above shows a folder with loosened modes being
  // accepted, so the refusal is down to the link.
  fs::create_directory_symlink(dir.path / "real", dir.path / "link");
  auto linked = claim_single_instance(dir.path / "link", {});
  EXPECT_EQ(linked.role, ClaimResult::Role::Alone);
  EXPECT_FALSE(linked.error.empty());

  // The temporary stream closes at the end of this statement, so the file is complete before the
  // claim.
  std::ofstream(dir.path / "file") << "x";
  auto file = claim_single_instance(dir.path / "file", {});
  EXPECT_EQ(file.role, ClaimResult::Role::Alone);
}

TEST(SingleInstance, IgnoresCallersOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to become another user";
  TempDir dir;
  auto folder = dir.path / "app";
  auto first = claim_single_instance(folder, {});
  ASSERT_EQ(first.role, ClaimResult::Role::Primary);
  std::vector<Handover> got;
  first.server->serve([&](Handover h) { got.push_back(std::move(h)); });
  // Open the way on purpose, to see that the receiver's own check holds.
  chmod(dir.path.c_str(), 0711);
  chmod(folder.c_str(), 0711);
  chmod(first.server->socket_path().c_str(), 0666);

  // Both strings are built before the fork, so the child can work without allocating memory.
  std::string frame = encode_handover(sample());
  std::string path = first.server->socket_path().string();
  pid_t child = fork();
  // The child leaves by _exit on every path; running on into the test body would let its copy of
  // TempDir delete the parent's folder.
  if (child == 0) {
    // The group goes first, since after setuid the process may no longer change it. Exit codes
    // tell the stages apart: 2 still privileged, 3 not connected, 4 answered, 0 turned away.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    (void)!write(fd, frame.data(), frame.size());
    shutdown(fd, SHUT_WR);
    char ack = 0;
    _exit(read(fd, &ack, 1) == 1 ? 4 : 0);
  }
  int status = 0;
  // WNOHANG keeps the loop serving; a blocking wait would hold up the receiver the child is
  // reading from.
  ASSERT_TRUE(pump_until([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Some more turns give a handover that is still queued the chance to show up before got is
  // checked.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace penrik::platform
