// Listing and searching a Knowledge Base folder through the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "kb/search.h"
#include "kb_test_support.h"
#include "support/dispatch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::TempDir;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Nests folders under `root` until their path is past the system's length limit, so
// that the walk cannot list the deepest.
void nest_past_the_path_limit(const fs::path& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  const std::string part(250, 'd');
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0700), 0);
    int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ::close(fd);
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// The fixture Knowledge Base copied into a scratch folder, with the modification times
// of mtimes.json (checkouts do not keep them), and the links and the pipe that a
// repository cannot hold.
class FixtureKb : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_start_ms_ = now_ms();
    fs::copy(testing::fixture_dir() + "/notes", root(), fs::copy_options::recursive);
    copy_end_ms_ = now_ms();
    Json mtimes = Json::parse(testing::read_bytes(testing::fixture_dir() + "/mtimes.json"));
    for (auto& [rel, seconds] : mtimes.items())
      testing::set_mtime(root() / rel, seconds.get<std::int64_t>());
    fs::create_symlink("Plan.md", root() / "link.md");
    fs::create_symlink("missing.md", root() / "dangling.md");
    fs::create_directory_symlink("sub", root() / "linked");
    ASSERT_EQ(::mkfifo((root() / "pipe.md").c_str(), 0600), 0);
  }

  fs::path root() const { return dir_.path() / "kb"; }

  // The expected answer with the scratch root in place, and with each file creation
  // time the copy gave checked and filled in from the actual answer.
  std::string expected(const std::string& file, const Json& actual) {
    std::string text = testing::read_bytes(testing::fixture_dir() + "/expected/" + file);
    replace_all(text, "{root}", root().string());
    Json want = Json::parse(text);
    EXPECT_EQ(want.size(), actual.size()) << file;
    for (std::size_t i = 0; i < want.size() && i < actual.size(); ++i) {
      if (want[i]["createdMs"] != "<copy>") continue;
      const Json& got = actual[i]["createdMs"];
      EXPECT_TRUE(got.is_number_integer()) << file << " #" << i;
      const auto ms = got.get<std::int64_t>();
      // The birth time of the copy, or the modification time where the file system
      // keeps no birth time.
      EXPECT_TRUE((ms >= copy_start_ms_ - 2000 && ms <= copy_end_ms_ + 2000) ||
                  ms == actual[i]["updatedMs"].get<std::int64_t>())
          << file << " #" << i << ": " << ms;
      want[i]["createdMs"] = got;
    }
    return want.dump(1);
  }

  CommandHarness h;
  TempDir dir_;
  std::int64_t copy_start_ms_ = 0, copy_end_ms_ = 0;
};

TEST_F(FixtureKb, ListAnswersEveryNoteNewestFirstWithItsFields) {
  Outcome o = h.call("kb_list", Json{{"root", root().string()}});
  ASSERT_TRUE(o.ok()) << o.message();
  EXPECT_EQ(o.json().dump(1), expected("list.json", o.json()));
}

TEST_F(FixtureKb, SearchAnswersScoredNotesBestFirst) {
  Json queries =
      Json::parse(testing::read_bytes(testing::fixture_dir() + "/expected/queries.json"));
  for (auto& [file, query] : queries.items()) {
    Outcome o = h.call("kb_search", Json{{"root", root().string()}, {"query", query}});
    ASSERT_TRUE(o.ok()) << o.message();
    EXPECT_EQ(o.json().dump(1), expected(file, o.json())) << "query " << query;
  }
}

TEST_F(FixtureKb, BlankQueryAnswersTheList) {
  Outcome list = h.call("kb_list", Json{{"root", root().string()}});
  Outcome search = h.call("kb_search", Json{{"root", root().string()}, {"query", " \t\u3000 "}});
  ASSERT_TRUE(list.ok() && search.ok());
  EXPECT_EQ(search.json(), list.json());
}

TEST_F(FixtureKb, RootGivenWithTrailingSlashOrThroughALinkIsListed) {
  fs::create_directory_symlink(root(), dir_.path() / "via-link");
  for (std::string given : {root().string() + "/", (dir_.path() / "via-link").string()}) {
    Outcome o = h.call("kb_list", Json{{"root", given}});
    ASSERT_TRUE(o.ok()) << o.message();
    ASSERT_EQ(o.json().size(), 20u);
    std::string prefix = given.back() == '/' ? given : given + "/";
    for (const auto& e : o.json())
      EXPECT_EQ(e["path"].get<std::string>().rfind(prefix, 0), 0u) << e["path"];
  }
}

TEST(KbStore, MissingOrNonFolderRootIsRejected) {
  CommandHarness h;
  TempDir dir;
  testing::write_bytes(dir.path() / "file.md", "x");
  for (std::string root :
       {(dir.path() / "missing").string(), (dir.path() / "file.md").string(), std::string()}) {
    Outcome list = h.call("kb_list", Json{{"root", root}});
    Outcome search = h.call("kb_search", Json{{"root", root}, {"query", "x"}});
    Outcome blank = h.call("kb_search", Json{{"root", root}, {"query", " "}});
    for (const Outcome* o : {&list, &search, &blank}) {
      ASSERT_FALSE(o->ok());
      EXPECT_EQ(o->message(), "KB folder not found: " + root);
    }
  }
}

// A folder below the root that cannot be listed fails the whole walk with the
// system's text. A path beyond the system's length limit fails for every user, root
// included; a folder without permissions fails for everyone else.
TEST(KbStore, UnlistableFolderFailsTheWalk) {
  CommandHarness h;
  TempDir dir;
  testing::write_bytes(dir.path() / "ok.md", "fine");
  ASSERT_NO_FATAL_FAILURE(nest_past_the_path_limit(dir.path()));
  for (const char* name : {"kb_list", "kb_search"}) {
    Outcome o = h.call(name, Json{{"root", dir.str()}, {"query", "fine"}});
    ASSERT_FALSE(o.ok());
    EXPECT_EQ(o.message(), "File name too long (os error 36)");
  }
  if (::geteuid() == 0) return;
  TempDir locked;
  testing::write_bytes(locked.path() / "ok.md", "fine");
  fs::create_directory(locked.path() / "closed");
  ::chmod((locked.path() / "closed").c_str(), 0);
  Outcome o = h.call("kb_list", Json{{"root", locked.str()}});
  ::chmod((locked.path() / "closed").c_str(), 0700);
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.message(), "Permission denied (os error 13)");
}

TEST(KbStore, HugeNoteIsReadWholeAndHidesNoOther) {
  CommandHarness h;
  TempDir dir;
  std::string huge = "---\ntitle: Big\n---\n";
  const std::string line = std::string(99, 'x') + "\n";
  while (huge.size() < (20u << 20)) huge += line;
  huge += "  the needle at the very end  ";
  testing::write_bytes(dir.path() / "big.md", huge);
  testing::write_bytes(dir.path() / "small.md", "a needle here\n");
  testing::write_bytes(dir.path() / "broken.md", std::string("needle \xC3\x28", 9));

  Outcome list = h.call("kb_list", Json{{"root", dir.str()}});
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list.json().size(), 2u);
  Outcome o = h.call("kb_search", Json{{"root", dir.str()}, {"query", "NEEDLE"}});
  ASSERT_TRUE(o.ok());
  ASSERT_EQ(o.json().size(), 2u);
  for (const auto& e : o.json()) {
    EXPECT_EQ(e["score"], 10);
    EXPECT_EQ(e["snippet"],
              e["filename"] == "big.md" ? "the needle at the very end" : "a needle here");
  }
}

struct ScoreCase {
  std::string name;
  std::string title;
  std::vector<std::string> tags;
  std::string body;
  std::string query;
  std::int64_t score;  // 0: no match
  std::string snippet;
};

class Scoring : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(Scoring, ScoresAndSnipsAsThePageExpects) {
  const auto& c = GetParam();
  auto m = kb::score_note(kb::prepare_query(c.query), c.title, c.tags, c.body);
  if (c.score == 0) {
    EXPECT_FALSE(m.has_value());
    return;
  }
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->score, c.score);
  EXPECT_EQ(m->snippet, c.snippet);
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Nine characters, three bytes each.
constexpr std::string_view kThaiWord = "การประชุม";

INSTANTIATE_TEST_SUITE_P(
    Cases, Scoring,
    ::testing::Values(
        ScoreCase{"AllPlaces",
                  "Plan B",
                  {"x", "plans", "plan"},
                  "plan 1\nno\nPLAN 2\nplan 3",
                  "plan",
                  180,
                  "plan 1"},
        ScoreCase{"TitleOnly", "My Plan", {}, "nothing", " PLAN ", 100, "My Plan"},
        ScoreCase{"TagOnlyAsWritten", "t", {"Work", "HomePlan"}, "", "plan", 50, "#HomePlan"},
        ScoreCase{"TitleAndTagSnipTitle", "Plan", {"plan"}, "", "plan", 150, "Plan"},
        ScoreCase{"NoMatch", "t", {"a"}, "b", "plan", 0, ""},
        ScoreCase{"SnippetTrimmedAndCut",
                  "t",
                  {},
                  "\u3000\t zz plan " + repeat("a", 136) + " \r",
                  "plan",
                  10,
                  "zz plan " + repeat("a", 112)},
        ScoreCase{"LoneCrStaysInTheLine", "t", {}, "a plan\rb\n", "plan\rb", 10, "a plan\rb"},
        ScoreCase{"QueryAcrossLinesNeverMatches", "t", {}, "one\ntwo", "one\ntwo", 0, ""},
        ScoreCase{"ThaiCutAtWholeCharacters",
                  "t",
                  {},
                  repeat(kThaiWord, 15),
                  "ประชุม",
                  10,
                  repeat(kThaiWord, 13) + "การ"},
        ScoreCase{
            "DottedCapitalIDoesNotMatchPlainI", "İstanbul", {}, "İSTANBUL", "istanbul", 0, ""},
        ScoreCase{
            "DottedCapitalIMatchesItself", "x", {}, "in İSTANBUL", "İstanbul", 10, "in İSTANBUL"},
        ScoreCase{"KelvinSignIsAnAsciiK", "x", {}, "20 \u212A", "20 k", 10, "20 \u212A"},
        ScoreCase{"FinalSigma", "x", {}, "ΟΔΟΣ end", "οδος", 10, "ΟΔΟΣ end"}),
    [](const auto& info) { return info.param.name; });

// A long answer taken in batches while it is made: the batches, placed by the order
// the call answers, are the very list a caller taking it whole gets (records, keys and
// order; ties in time keep the walk's order), and an error after some batches rejects
// the call.
struct Streamed {
  std::vector<Json::array_t> batches;
  Outcome answer;
};

Streamed call_in_batches(dispatch::Dispatcher& d, std::string_view name, Json args) {
  auto batches = std::make_shared<std::vector<Json::array_t>>();
  std::promise<Outcome> done;
  auto answered = done.get_future();
  EXPECT_TRUE(d.invoke(
      name, std::move(args), [&done](Outcome o) { done.set_value(std::move(o)); },
      [batches](Json::array_t batch) { batches->push_back(std::move(batch)); }));
  Outcome answer = answered.get();
  return {std::move(*batches), std::move(answer)};
}

// Checks, for a list, a search and a blank search below `root`, that the batches
// placed by the answered order are the whole answer byte for byte.
void expect_batches_make_the_whole(CommandHarness& h, const std::string& root) {
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"kb_list", Json{{"root", root}}},
           {"kb_search", Json{{"root", root}, {"query", "project"}}},
           {"kb_search", Json{{"root", root}, {"query", " "}}}}) {
    SCOPED_TRACE(name + " " + args.dump());
    Outcome whole = h.call(name, args);
    ASSERT_TRUE(whole.ok()) << whole.message();
    Streamed streamed = call_in_batches(h.dispatcher, name, args);
    ASSERT_TRUE(streamed.answer.ok()) << streamed.answer.message();
    EXPECT_GE(streamed.batches.size(), 2u);
    Json::array_t made;
    for (auto& batch : streamed.batches) {
      EXPECT_FALSE(batch.empty());
      for (auto& item : batch) made.push_back(std::move(item));
    }
    const Json& order = streamed.answer.json();
    ASSERT_EQ(order.size(), made.size());
    Json placed = Json::array();
    for (const Json& at : order) placed.push_back(made.at(at.get<std::size_t>()));
    EXPECT_EQ(placed.dump(), whole.json().dump());
  }
}

// A note's path below `root`, cut at each "/".
std::vector<std::string> components(const std::string& root, const std::string& path) {
  std::vector<std::string> out;
  std::string_view rest = std::string_view(path).substr(root.size() + 1);
  for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
    out.emplace_back(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  out.emplace_back(rest);
  return out;
}

TEST(KbStore, LongAnswersHandedOverInBatchesJoinIntoTheWholeList) {
  CommandHarness h;
  TempDir dir;
  // 2,500 notes over three update times, so that most ties are broken by the walk's
  // order; two in three match the search.
  for (int i = 0; i < 2500; ++i) {
    testing::write_bytes(dir.path() / fmt::format("n{:04}.md", i),
                         fmt::format("---\ntitle: Note {} บันทึก\nupdated: 2024-0{}-01T00:00:00Z\n---\n{}\n",
                                     i, 1 + i % 3, i % 3 == 0 ? "other" : "project"));
  }
  const std::string root = dir.path().string();
  expect_batches_make_the_whole(h, root);
  // A short answer, or a long walk that keeps few notes, is answered as the list.
  TempDir small;
  testing::write_bytes(small.path() / "a.md", "x");
  Streamed one = call_in_batches(h.dispatcher, "kb_list", Json{{"root", small.path().string()}});
  EXPECT_TRUE(one.batches.empty());
  ASSERT_TRUE(one.answer.ok());
  EXPECT_EQ(one.answer.json().size(), 1u);
  Streamed few = call_in_batches(h.dispatcher, "kb_search", Json{{"root", root}, {"query", "note 12"}});
  Outcome few_whole = h.call("kb_search", Json{{"root", root}, {"query", "note 12"}});
  EXPECT_TRUE(few.batches.empty());
  ASSERT_TRUE(few.answer.ok());
  EXPECT_EQ(few.answer.json().size(), 111u);
  EXPECT_EQ(few.answer.json().dump(), few_whole.json().dump());
}

// Over nested folders whose names share a start or differ only past it ("a" beside
// "a b", "a-b", "a.md"), Thai names and folders left out, the batches still make the
// whole answer, which keeps the walk's order where times tie.
TEST(KbStore, LongAnswersOverNestedFoldersKeepTheWalksOrder) {
  CommandHarness h;
  TempDir dir;
  const std::vector<std::string> folders = {"",    "a",     "a/a",      "a b", "a-b",
                                            "a-b/ก", "บันทึก", "บันทึก/ข", "z"};
  int n = 0;
  for (const std::string& folder : folders) {
    for (int i = 0; i < 140; ++i, ++n) {
      // Names that share a start with a folder's, and Thai ones.
      const std::string name = i % 4 == 0   ? fmt::format("a{}.md", i)
                               : i % 4 == 1 ? fmt::format("a-{}.md", i)
                               : i % 4 == 2 ? fmt::format("บันทึก {}.md", i)
                                            : fmt::format("n{}.md", i);
      testing::write_bytes(dir.path() / folder / name,
                           fmt::format("---\ntitle: {}\nupdated: 2024-0{}-01T00:00:00Z\n---\n{}\n", n,
                                       1 + n % 2, n % 3 == 0 ? "other" : "project"));
    }
  }
  testing::write_bytes(dir.path() / "a.md", "---\nupdated: 2024-01-01T00:00:00Z\n---\nproject\n");
  testing::write_bytes(dir.path() / "_drafts" / "left.md", "project");
  testing::write_bytes(dir.path() / ".trash" / "left.md", "project");
  const std::string root = dir.path().string();
  expect_batches_make_the_whole(h, root);

  // Within each time, the notes come in the walk's order: path components compared
  // byte for byte.
  Outcome whole = h.call("kb_list", Json{{"root", root}});
  ASSERT_TRUE(whole.ok()) << whole.message();
  const Json& list = whole.json();
  ASSERT_EQ(list.size(), folders.size() * 140 + 1);
  for (std::size_t i = 1; i < list.size(); ++i) {
    if (list[i]["updatedMs"] != list[i - 1]["updatedMs"]) continue;
    const std::string before = list[i - 1]["path"], after = list[i]["path"];
    EXPECT_LT(components(root, before), components(root, after)) << before << " / " << after;
  }
}

// A folder that cannot be listed fails a long walk taken in batches too, with the same
// text as when it is taken whole.
TEST(KbStore, AnUnlistableFolderFailsALongWalkInBatches) {
  CommandHarness h;
  TempDir dir;
  for (int i = 0; i < 1500; ++i)
    testing::write_bytes(dir.path() / fmt::format("n{:04}.md", i), "project");
  ASSERT_NO_FATAL_FAILURE(nest_past_the_path_limit(dir.path()));
  for (const char* name : {"kb_list", "kb_search"}) {
    const Json args{{"root", dir.str()}, {"query", "project"}};
    Streamed s = call_in_batches(h.dispatcher, name, args);
    ASSERT_FALSE(s.answer.ok()) << name;
    EXPECT_EQ(s.answer.message(), "File name too long (os error 36)") << name;
    Outcome whole = h.call(name, args);
    ASSERT_FALSE(whole.ok()) << name;
    EXPECT_EQ(whole.message(), s.answer.message()) << name;
  }
}

TEST(KbStore, AFailureAfterSomeBatchesRejectsTheCall) {
  CommandHarness h({{"kb_list", [](const dispatch::Args& a, dispatch::CommandContext&) -> Outcome {
                       const dispatch::ListSink* sink = a.list_sink();
                       if (sink != nullptr) {
                         (*sink)(Json::array_t{Json(1), Json(2)});
                         (*sink)(Json::array_t{Json(3)});
                       }
                       throw std::runtime_error("disk gone");
                     }}});
  Streamed s = call_in_batches(h.dispatcher, "kb_list", Json{{"root", "/x"}});
  EXPECT_EQ(s.batches.size(), 2u);
  ASSERT_FALSE(s.answer.ok());
  EXPECT_EQ(s.answer.message(), "Internal error in kb_list: disk gone");
}

}  // namespace
}  // namespace penrik
