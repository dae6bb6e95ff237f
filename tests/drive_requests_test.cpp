// Drive requests against the stand-in server: the retry rule timed from the
// server's log, the statuses that end a request at once, the expired connection,
// folder look-up and creation (a creation whose answer is lost is not made twice),
// query escapes, the configured endpoints and the shared client.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "config/google_endpoints.h"
#include "drive/drive_remote.h"
#include "drive/folders.h"
#include "drive_fake_google.h"

namespace penrik::drive {
namespace {

using testing::FakeGoogle;
using testing::kFakeToken;

// GoogleTest builds a new fixture for each test, so every test starts with its own server, log and
// connection. Members are built in declaration order: google and auth must stay above conn, whose
// initializer reads both.
class DriveRequests : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a server
  // that did not come up.
  void SetUp() override { ASSERT_TRUE(google.up()); }
  FakeGoogle google;
  DriveAuth auth{kFakeToken, nullptr};
  DriveConnection conn{google.endpoints(), auth};

  // Pauses between the logged requests, in ms.
  std::vector<double> gaps(const Json& requests) {
    // Yields one value fewer than there are requests: times 0, 500 and 1500 give 500 and 1000. An
    // empty log or a single request gives an empty vector, so callers check the size before they
    // index.
    std::vector<double> out;
    for (std::size_t i = 1; i < requests.size(); ++i) {
      out.push_back(requests[i]["t"].get<double>() - requests[i - 1]["t"].get<double>());
    }
    return out;
  }
};

TEST_F(DriveRequests, RetriesAfterBusyAnswersWithDoublingPauses) {
  std::string notes = google.seed("notes", "root", true);
  google.clear();
  // The two faults are used up in turn: the first request gets 429, the second 503, and the third
  // reaches the real answer. Three requests make the two gaps checked below.
  google.faults(
      Json::array({{{"path", "/drive/v3/files"}, {"action", "status"}, {"status", 429}},
                   {{"path", "/drive/v3/files"}, {"action", "status"}, {"status", 503}}}));
  auto found = find_drive_child(conn, "root", "notes", ItemKind::Folder);
  ASSERT_TRUE(found.ok()) << found.error().message;
  EXPECT_EQ(*found, notes);
  auto g = gaps(google.requests());
  ASSERT_EQ(g.size(), 2u);
  // The tolerance lets the pause lie between 350 and 650 ms, which still tells 500 from 1000 on a
  // slow machine.
  EXPECT_NEAR(g[0], 500, 150);
  EXPECT_NEAR(g[1], 1000, 150);

  // Four busy answers: the fourth is final, after 0.5 + 1 + 2 s.
  google.clear();
  google.fault({{"path", "/drive/v3/files"},
                {"action", "status"},
                {"status", 503},
                {"times", 4},
                {"body", {{"error", "busy"}}}});
  found = find_drive_child(conn, "root", "notes", ItemKind::Folder);
  ASSERT_FALSE(found.ok());
  // The server's body is quoted in the message as compact JSON. That is why a plain string body
  // shows up with its quotes in other tests, as in "no".
  EXPECT_EQ(found.error().message,
            R"(Drive lookup failed (503 Service Unavailable): {"error":"busy"})");
  g = gaps(google.requests());
  ASSERT_EQ(g.size(), 3u);
  EXPECT_NEAR(g[0], 500, 150);
  EXPECT_NEAR(g[1], 1000, 150);
  EXPECT_NEAR(g[2], 2000, 150);

  // No reply four times (on a client without a kept-alive connection, which libcurl
  // would try once more by itself).
  google.clear();
  google.fault({{"path", "/drive/v3/files"}, {"action", "drop"}, {"times", 4}});
  DriveConnection fresh(google.endpoints(), auth);
  found = find_drive_child(fresh, "root", "notes", ItemKind::Folder);
  ASSERT_FALSE(found.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test. The text after
  // the prefix is left open.
  EXPECT_EQ(found.error().message.rfind("Drive request failed after retries: ", 0), 0u)
      << found.error().message;
  EXPECT_EQ(google.requests().size(), 4u);
}

TEST_F(DriveRequests, OtherRefusalsEndAtOnce) {
  // Unlike 429 and 503, these statuses are not tried again. The single logged request below is the
  // proof, since a retry would have added a second one.
  for (int status : {404, 400, 403}) {
    google.clear();
    google.fault(
        {{"path", "/drive/v3/files"}, {"action", "status"}, {"status", status}, {"body", "no"}});
    auto found = find_drive_child(conn, "root", "x", ItemKind::File);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message,
              "Drive lookup failed (" + web::status_line(status) + "): \"no\"");
    EXPECT_EQ(google.requests().size(), 1u) << status;
  }
}

TEST_F(DriveRequests, ARefusedTokenEndsListingsAndLookUpsWithTheirTexts) {
  // The remote gets its own bad token but the same server. The refusal then reads differently by
  // call: a listing gives the fixed kExpiredConnection text, while a look-up keeps the status and
  // the server's JSON body.
  DriveRemote remote("wrong-token", nullptr, google.root_id(), std::nullopt, google.endpoints());
  auto listed = remote.list_files();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().message, kExpiredConnection);
  auto looked = remote.read_file("a/b.md");
  ASSERT_FALSE(looked.ok());
  EXPECT_EQ(looked.error().message.rfind("Drive lookup failed (401 Unauthorized): {", 0), 0u)
      << looked.error().message;
  // Neither text nor any other carries the token.
  EXPECT_EQ(looked.error().message.find("wrong-token"), std::string::npos);
}

TEST_F(DriveRequests, ALostCreationAnswerMakesNoSecondFolder) {
  // Only the POST is hit, so the look-ups around it work normally. The items are then counted on
  // the server, because a duplicate folder would not show in the returned result.
  google.fault({{"method", "POST"}, {"path", "/drive/v3/files"}, {"action", "lost"}});
  auto kb = ensure_drive_folder(auth, "penrik/kb", google.endpoints());
  ASSERT_TRUE(kb.ok()) << kb.error().message;
  int penrik = 0, kbs = 0;
  for (const auto& it : google.items()) {
    penrik += it["name"] == "penrik";
    kbs += it["name"] == "kb";
  }
  EXPECT_EQ(penrik, 1);
  EXPECT_EQ(kbs, 1);
  // Found again on the next run, in two look-ups, with nothing created.
  google.clear();
  // Spaces around a segment and empty segments are dropped, so all three spellings come down to
  // penrik, then kb. Two look-ups for each of three spellings make the six requests counted below.
  for (const char* same : {"penrik/kb", " penrik / kb ", "penrik//kb/"}) {
    auto again = ensure_drive_folder(auth, same, google.endpoints());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *kb) << same;
  }
  for (const auto& r : google.requests()) EXPECT_EQ(r["method"], "GET");
  EXPECT_EQ(google.requests().size(), 6u);
}

TEST_F(DriveRequests, FolderPathsAndCreationRefusals) {
  // None of these leaves a segment after trimming. The path is refused before anything is sent, as
  // the empty log below shows.
  for (const char* empty : {"", "/", " / ", "  "}) {
    auto r = ensure_drive_folder(auth, empty, google.endpoints());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Drive folder path is empty");
  }
  EXPECT_EQ(google.requests().size(), 0u);

  // A file of the segment's name is passed over: a folder is made beside it.
  std::string file = google.seed("penrik", "root", false, std::string("x"));
  auto made = ensure_drive_folder(auth, "penrik", google.endpoints());
  ASSERT_TRUE(made.ok());
  EXPECT_NE(*made, file);

  // A creation refused with 400 looks the name up once more and fails.
  google.clear();
  // The fault names no path and so matches by method alone. The look-ups and the ids request are
  // GETs and pass untouched.
  google.fault({{"method", "POST"}, {"action", "status"}, {"status", 400}, {"body", "bad"}});
  auto refused = create_drive_item(conn, "root", "other", ItemKind::Folder);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Drive create failed (400 Bad Request): \"bad\"");
  auto log = google.requests();
  // The ids request appears because conn has not handed out an id yet: ensure_drive_folder above
  // was given auth and endpoints, not conn. The size check also guards the indexing that follows.
  ASSERT_EQ(log.size(), 4u);  // look-up, ids, creation, look-up
  EXPECT_EQ(log[1]["path"], "/drive/v3/files/generateIds");
  EXPECT_EQ(log[2]["method"], "POST");

  // A 409 for an item that is not the one meant (Drive holds no item of that id)
  // stands as a refusal.
  google.clear();
  google.fault({{"method", "POST"}, {"action", "status"}, {"status", 409}, {"body", "taken"}});
  auto conflict = create_drive_item(conn, "root", "fourth", ItemKind::Folder);
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error().message, "Drive create failed (409 Conflict): \"taken\"");
  EXPECT_TRUE(google.find("fourth", google.root_id()).is_null());

  // No ids to be had: nothing is created.
  DriveConnection empty(google.endpoints(), auth);
  // A new connection holds no ids and has to ask for them. conn still has some left from its first
  // batch, so with it the faulted path would not be requested.
  google.clear();
  google.fault({{"path", "/drive/v3/files/generateIds"},
                {"action", "status"},
                {"status", 403},
                {"body", "quota"}});
  auto no_ids = create_drive_item(empty, "root", "fifth", ItemKind::Folder);
  ASSERT_FALSE(no_ids.ok());
  EXPECT_EQ(no_ids.error().message, "Drive ids request failed (403 Forbidden): \"quota\"");
  for (const auto& r : google.requests()) EXPECT_EQ(r["method"], "GET");

  // A 200 without an id: the decoding text, nothing more.
  google.clear();
  google.fault(
      {{"method", "POST"}, {"action", "status"}, {"status", 200}, {"body", Json::object()}});
  auto undecoded = create_drive_item(conn, "root", "third", ItemKind::Folder);
  ASSERT_FALSE(undecoded.ok());
  EXPECT_EQ(undecoded.error().message, "error decoding response body");
  // The look-up and the creation. The id comes from the batch conn fetched earlier, and an
  // unreadable 200 is not followed by another look-up, unlike the 400 above.
  EXPECT_EQ(google.requests().size(), 2u);
}

TEST_F(DriveRequests, NamesAreEscapedForDrivesQueriesBackslashFirst) {
  EXPECT_EQ(escape_query_value("Bob's notes"), "Bob\\'s notes");
  // One backslash and an apostrophe become three backslashes and an apostrophe: the backslash is
  // doubled, then the apostrophe gets its own. In the other order the added backslash would be
  // doubled too, leaving four and a bare apostrophe that ends the string.
  EXPECT_EQ(escape_query_value("it\\'s.md"), "it\\\\\\'s.md");
  EXPECT_EQ(percent_encode("a b,c~é"), "a%20b%2Cc~%C3%A9");

  const std::string names[] = {"it\\'s.md", "x\\' or name contains '", "it's.md", "back\\slash"};
  std::map<std::string, std::string> ids;
  for (const auto& n : names) ids[n] = google.seed(n, "root", false, std::string(n));
  // Gives a query that matches too widely something wrong to return.
  google.seed("other.md", "root", false, std::string("o"));
  for (const auto& n : names) {
    auto found = find_drive_child(conn, "root", n, ItemKind::File);
    ASSERT_TRUE(found.ok()) << n << ": " << found.error().message;
    EXPECT_EQ(*found, ids[n]) << n;
  }

  // Escaping the apostrophe alone, as Drive's query text would then read: neither
  // name is then found as itself.
  auto raw_query = [&](const std::string& name) {
    std::string escaped;
    for (char c : name) {
      // The name it\'s.md turns into it\\'s.md. The query reads the two backslashes as one literal
      // backslash, the apostrophe then closes the string, and s.md is left over as a syntax error,
      // hence the 400 below.
      if (c == '\'') escaped.push_back('\\');
      escaped.push_back(c);
    }
    web::FetchRequest r;
    r.url = google.origin() + "/drive/v3/files?spaces=drive&fields=files(id)&q=" +
            percent_encode("name='" + escaped + "' and 'root' in parents and trashed=false");
    r.headers.emplace_back("Authorization", std::string("Bearer ") + kFakeToken);
    return conn.client().send(r, [](std::string_view) { return true; });
  };
  auto broken = raw_query("it\\'s.md");
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ(broken.response->status, 400);
  auto crafted = raw_query("x\\' or name contains '");
  ASSERT_TRUE(crafted.ok());
  // Either outcome passes, an error status or a different result list; only finding exactly the
  // named file would fail. The status is tested first, so the body is parsed only for a 200.
  const bool exact = crafted.response->status == 200 &&
                     Json::parse(crafted.response->body)["files"] ==
                         Json::array({{{"id", ids["x\\' or name contains '"]}}});
  EXPECT_FALSE(exact) << crafted.response->status << " " << crafted.response->body;
}

TEST_F(DriveRequests, OneClientReusesItsConnection) {
  google.seed("a", "root", true);
  google.clear();
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(find_drive_child(conn, "root", "a", ItemKind::Folder).ok());
  EXPECT_EQ(google.log()["connections"], 1);
  // Creations that name their ids go over it too.
  for (const char* name : {"b", "c", "d"}) {
    ASSERT_TRUE(create_drive_item(conn, "root", name, ItemKind::Folder).ok());
  }
  EXPECT_EQ(google.log()["connections"], 1);
  // A POST that may not arrive twice opens a connection of its own.
  web::FetchRequest r;
  r.method = "POST";
  r.url = google.origin() + "/drive/v3/files?fields=id";
  r.headers = {{"Authorization", std::string("Bearer ") + kFakeToken},
               {"Content-Type", "application/json"}};
  // No id is passed here, so the server could not recognise a repeat of this POST and would make a
  // second folder.
  const std::string metadata = item_metadata("e", "root", ItemKind::Folder);
  r.body = metadata;
  ASSERT_TRUE(conn.client().send(r, [](std::string_view) { return true; }).ok());
  EXPECT_EQ(google.log()["connections"], 2);
}

TEST_F(DriveRequests, IdsAreFetchedAheadInGrowingBatches) {
  google.clear();
  std::set<std::string> seen;
  // The first 16 ids use up one batch and the next 32 bring the total to 48, so the 49th call
  // fetches the batch of 64.
  for (int i = 0; i < 60; ++i) {
    auto id = conn.new_item_id();
    ASSERT_TRUE(id.ok()) << id.error().message;
    EXPECT_TRUE(seen.insert(*id).second) << "handed out twice: " << *id;
  }
  std::vector<std::string> counts;
  for (const auto& r : google.requests()) {
    const std::string q = r["query"];
    // Keeps the first query parameter. Without an ampersand find gives npos, and substr then
    // returns the whole query.
    counts.push_back(q.substr(0, q.find('&')));
  }
  // 16 + 32 + 64 cover 60.
  EXPECT_EQ(counts, (std::vector<std::string>{"count=16", "count=32", "count=64"}));
  // The stand-in takes only ids it made, and each once.
  DriveRequest made_up;
  made_up.method = "POST";
  made_up.url = conn.api_base() + "/files?fields=id";
  made_up.headers.emplace_back("Content-Type", "application/json");
  const std::string body = item_metadata("x", "root", ItemKind::Folder, "not-generated");
  made_up.body = body;
  auto refused = send_once(conn, made_up);
  // A refusal by status still counts as an answer here: the result is ok and the caller has to
  // read the status itself.
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(refused->status, 400);
}

TEST(DriveEndpointsConfig, OnlyALoopbackHttpOriginIsTaken) {
  struct Case {
    const char* value;
    const char* origin;  // empty: refused
  };
  // The accepted forms lose a trailing slash and keep the brackets of an IPv6 address. Among the
  // refused, one merely begins with the loopback address as part of a longer host name, and one
  // has it before an @, where a URL holds user information and the real host follows.
  const Case cases[] = {
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"http://localhost:9", "http://localhost:9"},
      {"http://[::1]:80", "http://[::1]:80"},
      {"https://127.0.0.1:8123", ""},
      {"http://127.0.0.1.evil.example:80", ""},
      {"http://127.0.0.1:80/drive", ""},
      {"http://127.0.0.1:80@evil.example", ""},
      {"http://example.com", ""},
  };
  for (const auto& c : cases) {
    auto got = config::loopback_origin(c.value);
    // A refusal becomes an empty string, so one comparison serves both kinds of case.
    EXPECT_EQ(got.value_or(""), c.origin) << c.value;
  }
  // Cleared first so that a value set in the developer's shell cannot change the defaults checked
  // next. The later checks rely on the variable being read at each call, not once per process.
  unsetenv("PENRIK_GOOGLE_ORIGIN");
  EXPECT_EQ(config::drive_endpoints().api_base, "https://www.googleapis.com/drive/v3");
  EXPECT_EQ(config::drive_endpoints().upload_base, "https://www.googleapis.com/upload/drive/v3");
  setenv("PENRIK_GOOGLE_ORIGIN", "http://127.0.0.1:4555", 1);
  EXPECT_EQ(config::drive_endpoints().api_base, "http://127.0.0.1:4555/drive/v3");
  EXPECT_EQ(config::drive_endpoints().upload_base, "http://127.0.0.1:4555/upload/drive/v3");
  // An origin that loopback_origin refuses does not give an error: the endpoints fall back to the
  // public ones.
  setenv("PENRIK_GOOGLE_ORIGIN", "http://attacker.example", 1);
  EXPECT_EQ(config::drive_endpoints().api_base, "https://www.googleapis.com/drive/v3");
  // The environment belongs to the whole process, so a value left behind would reach tests that
  // run later.
  unsetenv("PENRIK_GOOGLE_ORIGIN");
}

// These phrases end up in the Drive error texts compared above. A code without a standard phrase,
// such as 599, gets a fixed placeholder after its number.
TEST(WebStatusLine, ReadsTheStandardPhrase) {
  EXPECT_EQ(web::status_line(404), "404 Not Found");
  EXPECT_EQ(web::status_line(503), "503 Service Unavailable");
  EXPECT_EQ(web::status_line(429), "429 Too Many Requests");
  EXPECT_EQ(web::status_line(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace penrik::drive
