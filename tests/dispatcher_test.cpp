/*
 * Tests how commands are looked up, how their arguments are checked, where their bodies run and
 * how the program shuts down. `CommandHarness` builds a dispatcher whose named bodies a test can
 * replace; `call` waits for the outcome, while `dispatcher.invoke` hands it to a callback that may
 * run on another thread. State shared with such bodies is therefore atomic or behind a mutex, and
 * tests that wait let the bodies go before they end. Timing is steered with release flags and
 * promises, so the expected order does not hang on how fast a thread starts. The closing tests
 * cover `drain`, which waits for running calls and background work within a bound.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "support/dispatch.h"
#include "support/files_scratch.h"

namespace penrik::dispatch {
namespace {

using testing::CommandHarness;
using testing::ScratchDir;

TEST(CommandTable, HoldsEveryCommandOnceWithItsRunMode) {
  CommandHarness h;
  const auto& table = h.dispatcher.table();
  // The interface's 84, the two keyring commands of the automatic-backup password, the
  // one-folder listing that shows a large tree's first rows early, and the two of the
  // exports built in an export view (prepare_export, export_docx_native).
  ASSERT_EQ(table.size(), 89u);
  std::set<std::string_view> names;
  int main_count = 0;
  for (const auto& spec : table) {
    // `insert` reports false for a name already in the set, so this is the check against
    // duplicates.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    EXPECT_GE(spec.name.size(), 7u);
    EXPECT_LE(spec.name.size(), 24u);
    if (spec.mode == RunMode::Main) ++main_count;
    // Compares addresses: `find` has to return the table's own row and not a copy or another row
    // of the same name.
    EXPECT_EQ(h.dispatcher.find(spec.name), &spec);
    // A row answers either through a plain body or through a deferred one; a row with neither
    // could not do any work.
    EXPECT_TRUE(spec.body || spec.deferred) << spec.name;
  }
  // save_session and the mobile workspace and trash commands left the main thread for
  // the serial worker, mobile_list_dir reads on the pool, and read_clipboard_html
  // waits for the clipboard as a task.
  EXPECT_EQ(main_count, 19);
  EXPECT_EQ(h.dispatcher.find("save_session")->mode, RunMode::Serial);
  for (const char* serial : {"mobile_roots", "mobile_trash", "mobile_list_trash",
                             "mobile_restore_trash", "mobile_delete_trash", "mobile_empty_trash"}) {
    EXPECT_EQ(h.dispatcher.find(serial)->mode, RunMode::Serial) << serial;
  }
  EXPECT_EQ(h.dispatcher.find("mobile_list_dir")->mode, RunMode::TaskPool);
  EXPECT_EQ(h.dispatcher.find("read_clipboard_html")->mode, RunMode::Task);
}

// One call and its full answer. `args` is JSON text, and `text` is compared whole, so a changed
// word or quote in a message shows up.
struct Rejection {
  const char* command;
  const char* args;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Rejection`. It makes a failing case show its command and arguments, not raw bytes.
void PrintTo(const Rejection& r, std::ostream* os) {
  *os << r.command << " " << r.args;
}

class ArgumentRejection : public ::testing::TestWithParam<Rejection> {};

// Runs once for each row below, each time with a harness of its own, so no row can influence
// another.
TEST_P(ArgumentRejection, AnswersTheExactText) {
  CommandHarness h;
  const auto& p = GetParam();
  Outcome o = h.call(p.command, p.args);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.message(), p.text);
}

// The rows cover one convention each. A required key that is absent gets a different text from one
// that is null, which counts as a value of the wrong type. Negative and fractional numbers are
// refused for whole-number arguments, and a wrong element inside a list is reported under the
// list's name.
INSTANTIATE_TEST_SUITE_P(
    Conventions, ArgumentRejection,
    ::testing::Values(
        Rejection{"kb_list", R"({"root":5})",
                  "invalid args `root` for command `kb_list`: invalid type: integer `5`, "
                  "expected a string"},
        Rejection{"kb_list", "{}",
                  "invalid args `root` for command `kb_list`: command kb_list missing required "
                  "key root"},
        Rejection{"kb_list", R"({"root":null})",
                  "invalid args `root` for command `kb_list`: invalid type: null, expected a "
                  "string"},
        Rejection{
            "sync_folders",
            R"({"module":"kb","localRoot":"/a","remoteRoot":"/b","device":"d","hold":[],"parallel":-1})",
            "invalid args `parallel` for command `sync_folders`: invalid value: integer "
            "`-1`, expected a non-negative whole number"},
        Rejection{"kb_backup_zip", R"({"root":"/a","backupFolder":"/b","filename":"f","keep":1.5})",
                  "invalid args `keep` for command `kb_backup_zip`: invalid type: floating point "
                  "`1.5`, expected a non-negative whole number"},
        Rejection{"filter_supported_paths", R"({"paths":["a.md",3]})",
                  "invalid args `paths` for command `filter_supported_paths`: invalid type: "
                  "integer `3`, expected a string"},
        Rejection{"write_text_file", R"({"path":"/a","content":"x","atomic":"yes"})",
                  "invalid args `atomic` for command `write_text_file`: invalid type: string "
                  "\"yes\", expected a boolean"},
        // The first failing argument ends the call; later ones are not read.
        Rejection{"file_rename", R"({"from":1,"to":2})",
                  "invalid args `from` for command `file_rename`: invalid type: integer `1`, "
                  "expected a string"},
        // Fixed answers still read their arguments first.
        Rejection{"ext_vault_list", R"({"bookmarkId":"b"})",
                  "invalid args `relDir` for command `ext_vault_list`: command ext_vault_list "
                  "missing required key relDir"},
        Rejection{"ext_vault_list", R"({"bookmarkId":"b","relDir":""})",
                  "External-folder vaults are only available on iOS/iPadOS."},
        Rejection{"ext_vault_pick", "{}",
                  "External-folder vaults are only available on iOS/iPadOS."},
        Rejection{"mobile_export_render_pdf", R"({"html":"<p>"})",
                  "invalid args `fileName` for command `mobile_export_render_pdf`: command "
                  "mobile_export_render_pdf missing required key fileName"},
        Rejection{"mobile_export_write_file", R"({"base64":"","fileName":"a.pdf"})",
                  "Share-sheet export is only available on iOS/iPadOS."},
        Rejection{"print_native", R"({"html":"<p>hi</p>"})", "Native print is only used on macOS."},
        Rejection{"backup_decrypt", R"({"envelope":[1,2],"password":"p"})",
                  "invalid args `envelope` for command `backup_decrypt`: invalid length 2, "
                  "expected struct EncryptedBackup with 9 elements"},
        Rejection{"backup_decrypt", R"({"envelope":{"app":"penrik"},"password":"p"})",
                  "invalid args `envelope` for command `backup_decrypt`: missing field `kind`"}));

TEST(Dispatcher, RefusesNamesItDoesNotKnow) {
  CommandHarness h;
  // Lookup is exact: other letter case, a missing last letter, a trailing space and an empty name
  // all fail. The last name has 30 characters, more than the 24 that the table's longest may have.
  for (const char* name : {"KB_LIST", "kb_lis", "kb_list ", "", "a_name_longer_than_any_command"}) {
    // For an unknown name `invoke` returns false and leaves the callback alone, so the caller has
    // to deal with the refusal itself.
    EXPECT_FALSE(h.dispatcher.invoke(name, Json::object(), [](Outcome) { FAIL(); })) << name;
  }
}

TEST(Dispatcher, RawBodiesReachOnlyTheRawCommand) {
  std::vector<std::uint8_t> seen;
  CommandHarness h({{"ocr_image_data", [&](const Args& a, CommandContext&) {
                       // The bytes are copied out so that they can be compared after the call has
                       // ended. The zero at the end of the payload shows that the body is not
                       // handled as a C string.
                       seen.assign(a.bytes().begin(), a.bytes().end());
                       return Outcome::value("ok");
                     }}});
  EXPECT_TRUE(h.call("ocr_image_data", Bytes{0x89, 'P', 'N', 'G', 0}).ok());
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0}));

  // A command with named arguments cannot find any in a byte payload, so it is turned away at its
  // first key with a text of its own.
  Outcome o = h.call("kb_list", Bytes{1, 2});
  EXPECT_EQ(o.message(),
            "invalid args `root` for command `kb_list`: command kb_list expected a value for key "
            "root but the IPC call used a bytes payload");
}

TEST(Dispatcher, OptionalArgumentsTreatNullAsAbsentAndIgnoreUnknownKeys) {
  // Both start with a value, so finding them empty later proves that the body ran and read
  // nothing, and not merely that they were never touched.
  std::optional<bool> atomic = true;
  std::optional<std::string> expect = "x";
  CommandHarness h({{"write_text_file", [&](const Args& a, CommandContext&) {
                       atomic = a.opt_flag("atomic");
                       expect = a.opt_text("expect");
                       return Outcome::value();
                     }}});
  // `atomic` is null, `expect` is left out and `surplus` is unknown. The first two have to look
  // the same to the body, and the third must not cause a rejection.
  Outcome o =
      h.call("write_text_file", R"({"path":"/a","content":"x","atomic":null,"surplus":[1,2,3]})");
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_FALSE(atomic.has_value());
  EXPECT_FALSE(expect.has_value());
}

TEST(Dispatcher, RecordsArriveAsObjectsWhetherSentAsObjectOrArray) {
  Json seen;
  // The body asks for the record by name, although the call sends nine bare values. Position
  // decides the field: the fourth value becomes `kdf` and the fifth, 100, becomes `iterations`.
  CommandHarness h({{"backup_decrypt", [&](const Args& a, CommandContext&) {
                       seen = a.record("envelope");
                       return Outcome::value("plain");
                     }}});
  ASSERT_TRUE(
      h.call(
           "backup_decrypt",
           R"({"envelope":["penrik","settings",1,"pbkdf2",100,"s","i","aes","d"],"password":"p"})")
          .ok());
  EXPECT_EQ(seen["kdf"], "pbkdf2");
  EXPECT_EQ(seen["iterations"], 100);
  EXPECT_EQ(seen.begin().key(), "app");
}

TEST(Dispatcher, ArgumentsAreCheckedBeforeTheBodyRuns) {
  CommandHarness h;
  EXPECT_EQ(h.call("kb_restore_zip", R"({"zipPath":"/z"})").message(),
            "invalid args `targetFolder` for command `kb_restore_zip`: command kb_restore_zip "
            "missing required key targetFolder");
}

// A row whose body is missing still answers, on every road a call can take, once its
// arguments are read; the program goes on.
TEST(Dispatcher, ACommandWithoutABodyIsNotAvailableYet) {
  // The four names take different roads: `app_platform` answers on the calling thread,
  // `save_session` is serial and `mobile_list_dir` uses the pool.
  const char* names[] = {"app_platform", "kb_list", "save_session", "mobile_list_dir"};
  std::vector<std::pair<std::string_view, Body>> missing;
  // An empty `Body` takes the place of the real one. The dispatcher has to notice it before
  // calling, on each of the roads.
  for (const char* name : names) missing.emplace_back(name, Body{});
  CommandHarness h(std::move(missing));
  EXPECT_EQ(h.call("app_platform").message(), "app_platform is not available yet");
  EXPECT_EQ(h.call("kb_list", R"({"root":"/r"})").message(), "kb_list is not available yet");
  EXPECT_EQ(h.call("save_session", R"({"payload":"{}"})").message(),
            "save_session is not available yet");
  EXPECT_EQ(h.call("mobile_list_dir", R"({"dir":"/d"})").message(),
            "mobile_list_dir is not available yet");
  // The same row with a missing key reports the key, which shows that arguments are still checked
  // first.
  EXPECT_EQ(h.call("kb_list", "{}").message(),
            "invalid args `root` for command `kb_list`: command kb_list missing required key root");
  // A command whose body was not replaced still works after the failures above.
  EXPECT_TRUE(h.call("device_default_name").ok());
}

TEST(Dispatcher, TasksAnswerInCompletionOrderAndAFailureEndsOnlyItsCall) {
  // Holds the slow body in its loop until the test sets it, so the slow call cannot answer first
  // by chance.
  std::atomic<bool> release{false};
  CommandHarness h({{"read_text_file",
                     [&](const Args&, CommandContext&) {
                       while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       return Outcome::value("slow");
                     }},
                    {"file_stat", [](const Args&, CommandContext&) -> Outcome {
                       // The exception must not leave the worker; it becomes this call's answer,
                       // with the command's name put in front of its text.
                       throw std::runtime_error("broken invariant");
                     }}});
  std::mutex mu;
  std::vector<std::string> order;
  std::promise<void> both;
  // Runs on whichever worker finishes, so the list is changed under the lock. The promise is set
  // at the second answer only, since setting a promise twice throws.
  auto record = [&](Outcome o) {
    std::lock_guard lock(mu);
    order.push_back(o.ok() ? o.json().get<std::string>() : o.message());
    if (order.size() == 2) both.set_value();
  };
  h.dispatcher.invoke("read_text_file", Json{{"path", "/a"}}, record);
  h.dispatcher.invoke("file_stat", Json{{"path", "/b"}}, record);
  // The failing task answers while the slow one still runs.
  for (int i = 0; i < 2000; ++i) {
    {
      // The lock is held just for this look and let go before the sleep; otherwise the callback
      // could not add the answer that is being waited for.
      std::lock_guard lock(mu);
      if (!order.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Reached after about two seconds even if no answer came. A dispatcher that held the failure
  // back then shows up as a wrong order below, not as a test that never ends.
  release = true;
  both.get_future().wait();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "Internal error in file_stat: broken invariant");
  EXPECT_EQ(order[1], "slow");
}

TEST(Dispatcher, MainCommandsAnswerBeforeInvokeReturns) {
  CommandHarness h;
  // A plain bool is enough, because a main command runs its callback on this very thread before
  // `invoke` returns.
  bool answered = false;
  h.dispatcher.invoke("app_platform", Json::object(), [&](Outcome o) {
    answered = true;
    EXPECT_EQ(o.json(), "desktop");
  });
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace penrik::dispatch

namespace penrik::dispatch {
namespace {

using testing::CommandHarness;
using testing::ScratchDir;

// A body that reads a key its command does not declare (or reads a declared one as
// another kind) is a fault of that call only: it is rejected, nothing crashes.
TEST(Dispatcher, ReadingAnUndeclaredKeyRejectsTheCall) {
  // The key `rooot` is really sent, and reading it is still refused: what counts is the command's
  // declaration, not what the call contains. The second body reads a key that is declared, but as
  // a flag where the command has it as text, and gets the same kind of refusal.
  CommandHarness h(
      {{"kb_list", [](const Args& a, CommandContext&) { return Outcome::value(a.text("rooot")); }},
       {"kb_search", [](const Args& a, CommandContext&) {
          return Outcome::value(a.opt_flag("query").value_or(false));
        }}});
  EXPECT_EQ(h.call("kb_list", R"({"root":"/r","rooot":"x"})").message(),
            "invalid args for command `kb_list`: command kb_list reads an argument it does not "
            "declare: rooot");
  EXPECT_EQ(h.call("kb_search", R"({"root":"/r","query":"q"})").message(),
            "invalid args for command `kb_search`: command kb_search reads an argument it does not "
            "declare: query");
}

// A body may take a text list out of the call instead of copying it: it gets the list
// whole, strings as sent, and a second read of that key rejects the call rather than
// finding the list emptied.
TEST(Dispatcher, ATakenTextListArrivesWholeAndCannotBeReadAgain) {
  // The name is 70006 bytes long and has a three-byte Thai letter near its end, so a length limit
  // or a cut inside a character would show.
  const std::string thai_long = std::string(70000, 'a') + "\xE0\xB8\x81.md";
  struct Case {
    const char* what;
    int reads;  // takes before the answer; past the first, each one rejects the call
    bool then_copy;
    bool ok;
  };
  const Case cases[] = {
      {"taken once", 1, false, true},
      {"taken twice", 2, false, false},
      {"taken, then read", 1, true, false},
  };
  for (const auto& c : cases) {
    CommandHarness h({{"filter_supported_paths", [&c](const Args& a, CommandContext&) {
                         std::vector<std::string> got;
                         // The first take moves the list out of the call. A second one must be
                         // refused, since it would otherwise hand the body an empty list that
                         // looks like a valid argument.
                         for (int i = 0; i < c.reads; ++i) got = a.take_texts("paths");
                         if (c.then_copy) got = a.texts("paths");
                         return Outcome::value(got);
                       }}});
    // The empty string and the repeated path are there on purpose: the list has to arrive without
    // filtering, sorting or removal of duplicates.
    const Json sent = Json{{"paths", Json::array({"/n/a.md", "", thai_long, "/n/a.md"})}};
    // A copy is passed, so that `sent` is still whole for the comparison when the body takes the
    // list away.
    Outcome o = h.call("filter_supported_paths", Json(sent));
    if (c.ok) {
      ASSERT_TRUE(o.ok()) << c.what << ": " << o.message();
      EXPECT_EQ(o.json(), sent["paths"]) << c.what;
    } else {
      // Once taken, the key counts as missing, so the text is the one for an absent key.
      EXPECT_EQ(o.message(), "invalid args for command `filter_supported_paths`: missing required key paths")
          << c.what;
    }
  }
}

// Session saves leave the calling (main) thread and run one at a time, in the order
// they were made.
TEST(Dispatcher, SerialCommandsRunOffTheCallerOneAtATimeInOrder) {
  // Guards the four variables below, which are written on the serial worker and read by the test
  // once all answers are in.
  std::mutex mu;
  std::vector<std::string> order;
  int running = 0, most = 0;
  std::thread::id ran_on;
  CommandHarness h({{"save_session", [&](const Args& a, CommandContext&) {
                       {
                         std::lock_guard lock(mu);
                         // `most` keeps the highest number of bodies seen inside at once. One that
                         // came in before another had left would raise it to 2.
                         most = std::max(most, ++running);
                         ran_on = std::this_thread::get_id();
                       }
                       // Sleeps with the lock released. If it were held over the whole body, the
                       // mutex itself would keep bodies apart and `most` would be 1 even for a
                       // dispatcher that runs them side by side.
                       std::this_thread::sleep_for(std::chrono::milliseconds(2));
                       std::lock_guard lock(mu);
                       --running;
                       order.push_back(a.text("payload"));
                       return Outcome::value();
                     }}});
  std::promise<void> all;
  std::atomic<int> answered{0};
  std::vector<std::string> sent;
  for (int i = 0; i < 20; ++i) {
    sent.push_back(std::to_string(i));
    h.dispatcher.invoke("save_session", Json{{"payload", sent.back()}}, [&](Outcome) {
      // The callback uses locals by reference, so the test must not go on before the twentieth
      // answer; only that one sets the promise.
      if (++answered == 20) all.set_value();
    });
  }
  all.get_future().wait();
  // Each payload is its own number, so equal lists mean that no save was lost, repeated or
  // overtaken by a later one.
  EXPECT_EQ(order, sent);
  EXPECT_EQ(most, 1);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

// Calls stuck on an unreachable share hold their workers, but the pool grows: a
// later file command still answers while every first worker hangs.
TEST(Dispatcher, CallsThatHangDoNotTakeEveryWorker) {
  std::atomic<bool> release{false};
  // Counts bodies that have really started. Calls still in a queue would not occupy a worker, and
  // the test would prove nothing.
  std::atomic<int> hanging{0};
  CommandHarness h({{"read_text_file", [&](const Args&, CommandContext&) {
                       ++hanging;
                       while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       return Outcome::value("late");
                     }}});
  std::atomic<int> late{0};
  for (int i = 0; i < 12; ++i) {  // three times the harness's four workers
    h.dispatcher.invoke("read_text_file", Json{{"path", "/net/a.md"}}, [&](Outcome) { ++late; });
  }
  // Every one of them holds a worker before the next call comes.
  while (hanging < 12) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ScratchDir dir;
  // Uses a command that was not replaced. A file that does not exist is a normal answer for it and
  // not an error, so `ok` shows just that a worker was free.
  Outcome o = h.call("file_stat", Json{{"path", dir.str("missing.md")}});
  EXPECT_TRUE(o.ok()) << o.message();
  // The twelve bodies and their callbacks use `release`, `hanging` and `late` by reference, so
  // they are let go and waited for before the test returns.
  release = true;
  while (late < 12) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A call on a thread of its own (a sign-in waiting for the browser) never waits for
// another such call: three that wait for one another all get through.
TEST(Dispatcher, CallsOnThreadsOfTheirOwnRunSideBySide) {
  std::atomic<int> in{0};
  CommandHarness h({{"google_account", [&](const Args&, CommandContext&) {
                       ++in;
                       // Each body waits until all three are inside, for at most about five
                       // seconds. If the calls were queued, the first would give up having seen
                       // only itself and answer false, so the test fails without hanging.
                       for (int i = 0; i < 5000 && in < 3; ++i) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       }
                       return Outcome::value(in >= 3);
                     }}});
  std::vector<std::future<Outcome>> calls;
  // `call` blocks until its answer, so each needs a thread of its own. Without
  // `std::launch::async` the calls might be put off until `get` and run one after another.
  for (int i = 0; i < 3; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return h.call("google_account"); }));
  for (auto& call : calls) EXPECT_EQ(call.get().json(), true);
}

// Leaving the program: running calls finish within the bound, later ones are refused.
TEST(Dispatcher, DrainLetsRunningCallsFinishAndRefusesNewOnes) {
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
  CommandHarness h({{"write_text_file", [&](const Args&, CommandContext&) {
                       started = true;
                       // Long enough that `drain` meets a body at work, yet far below its bound of
                       // ten seconds.
                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                       finished = true;
                       return Outcome::value();
                     }}});
  h.dispatcher.invoke("write_text_file", Json{{"path", "/a"}, {"content", "x"}}, [](Outcome) {});
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // True means that everything running has ended in time, so `finished` must already be set when
  // this returns.
  EXPECT_TRUE(h.dispatcher.drain(std::chrono::seconds(10)));
  EXPECT_TRUE(finished);
  // After a drain the refusal covers even commands that would run on the calling thread, and it
  // arrives as an ordinary answer.
  EXPECT_EQ(h.call("app_platform").message(), "The program is closing");
}

TEST(Dispatcher, DrainGivesUpOnCallsThatHang) {
  // Both flags are declared before the harness and so are destroyed after it, which matters
  // because the body may still be reading `release` when the test ends.
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  CommandHarness h({{"file_stat", [&](const Args&, CommandContext&) {
                       started = true;
                       while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                       return Outcome::value();
                     }}});
  h.dispatcher.invoke("file_stat", Json{{"path", "/net/a"}}, [](Outcome) {});
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The body cannot finish before `release` is set, so the 50 milliseconds pass and the result is
  // false: giving up does not stop the call itself.
  EXPECT_FALSE(h.dispatcher.drain(std::chrono::milliseconds(50)));
  release = true;
}

// A sync run goes on writing after its call answered: leaving waits for it within the
// same bound, takes no new background work, and gives up on work that hangs.
TEST(Dispatcher, DrainWaitsForTheBackgroundWorkOfAnsweredCalls) {
  // The first pass lets the background write finish inside the bound; the second keeps it stuck
  // until the drain has given up.
  for (const bool hangs : {false, true}) {
    BackgroundWork work;
    std::atomic<bool> started{false}, release{false}, wrote{false};
    testing::FakePlatform platform;
    app::OpenState open_state;
    CommandContext ctx{platform, open_state, AppEnv{}};
    // The call answers at once and leaves its write running.
    Body starts_a_write = [&](const Args&, CommandContext&) {
      // `start` tells whether the work was accepted. Here it must be, while the same call during a
      // drain is refused further down.
      EXPECT_TRUE(work.start([&] {
        started = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        wrote = true;
      }));
      return Outcome::value();
    };
    // Built directly and not through a harness, so that the test holds the same `work` object the
    // dispatcher waits on and can try to add to it itself.
    Dispatcher dispatcher(ctx, CommandHarness::with_bodies({{"app_platform", starts_a_write}}), 4,
                          work);
    std::promise<Outcome> answer;
    dispatcher.invoke("app_platform", Json::object(),
                      [&](Outcome o) { answer.set_value(std::move(o)); });
    // The answer is here although the write is still held back, so from now on no call is running
    // and only the background work can delay the drain.
    ASSERT_TRUE(answer.get_future().get().ok());
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (hangs) {
      EXPECT_FALSE(dispatcher.drain(std::chrono::milliseconds(50)));
      // Shows that the drain returned ahead of the write; the flag is released only after this
      // look, so the value cannot change in between.
      EXPECT_FALSE(wrote);
      release = true;
      continue;
    }
    // `drain` blocks until the work ends, and this thread is the one that has to release it, so
    // the drain runs on another.
    auto drained =
        std::async(std::launch::async, [&] { return dispatcher.drain(std::chrono::seconds(10)); });
    // A timeout is the wanted result: the drain is still waiting. The 100 milliseconds also give
    // it time to begin, on which the refusal checked next depends.
    EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(work.start([] {}));
    release = true;
    // The drain has to return true well within its ten seconds, and only after the write is done,
    // so `wrote` is already set.
    EXPECT_TRUE(drained.get());
    EXPECT_TRUE(wrote);
  }
}

}  // namespace
}  // namespace penrik::dispatch
