// The Drive remote's operations against the stand-in server: paged listings, the
// walk's filters and duplicates, reads and writes by path (folders made on the way,
// one multipart request, its body byte for byte), removal into the Drive trash, the
// lock files and change tokens, a token renewed mid-run, and content transfers that
// outlast the metadata time limit.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "drive/drive_remote.h"
#include "drive/folders.h"
#include "drive/multipart.h"
#include "drive_fake_google.h"
#include "lib/json_text.h"
#include "support/files_scratch.h"
#include "support/sync_spawn.h"
#include "sync/md5.h"

namespace penrik::drive {
namespace {

using testing::FakeGoogle;
using testing::kFakeToken;
using testing::ScratchDir;

// Every test starts with an empty folder "kb" on its own server and a remote rooted there that has
// listed nothing yet. The tests then compare three views: what the remote answers, what the server
// holds, and which requests were logged.
class DriveRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a
    // remote that was never made.
    ASSERT_TRUE(google.up());
    root = google.seed("kb", "root", true);
    // No token source is given, so this remote cannot renew its token; the renewal test makes
    // remotes of its own.
    remote = new_drive_remote(kFakeToken, nullptr, root, dir / "drive-changes-token",
                              google.endpoints());
    // Empties the request log but keeps the seeded items. Control calls are not logged themselves,
    // so tests can seed and set faults without upsetting their request counts.
    google.clear();
  }
  // One control call for the whole array, where seed() makes one for each item. The items go as
  // they are, so their content must already be base64.
  Json seed_many(Json items) {
    return google.control("POST", "/_control/seed", {{"items", items}});
  }
  Json query_of(const Json& request) {
    // The decoded "q" of a logged request.
    std::string q = request["query"].get<std::string>();
    return Json(q);
  }

  // Members are destroyed in reverse order: the remote goes first, while its server and its folder
  // still exist.
  FakeGoogle google;
  ScratchDir dir;
  std::string root;
  std::unique_ptr<DriveRemote> remote;
};

TEST_F(DriveRemoteTest, ListsLargeFoldersPageByPage) {
  Json items = Json::array();
  for (int i = 0; i < 2500; ++i) {
    items.push_back(
        {{"name", "n" + std::to_string(i) + ".md"}, {"parents", {root}}, {"content", ""}});
  }
  seed_many(items);
  google.clear();
  auto listing = remote->list_files();
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  EXPECT_EQ(listing->files.size(), 2500u);
  auto log = google.requests();
  // At 1000 a page, 2500 files come as 1000, 1000 and 500. The last page carries no token, so no
  // fourth request follows.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["query"].get<std::string>().find("pageToken"), std::string::npos);
  for (int i = 1; i < 3; ++i) {
    EXPECT_NE(log[i]["query"].get<std::string>().find("&pageToken=pg"), std::string::npos);
    EXPECT_NE(log[i]["query"].get<std::string>().find("pageSize=1000"), std::string::npos);
  }
}

TEST_F(DriveRemoteTest, TheWalkLeavesOutWhatNoSideListsAndNamesNoFileCanHave) {
  std::string sub = google.seed("sub folder", root, true);
  std::string trash = google.seed(".trash", root, true);
  google.seed("inside.md", trash, false, std::string("t"));
  google.seed(".hidden.md", root, false, std::string("h"));
  google.seed("notes.md.part", root, false, std::string("p"));
  // Looks like a partial download but is not one: the filter goes by the ending ".part", so this
  // note stays and notes.md.part above goes.
  google.seed("partial.md", root, false, std::string("partial"));
  // Drive allows slashes in a name. Joined to a local folder, this one would climb out of it, so
  // the walk must drop it.
  google.seed("a/../../.bashrc", root, false, std::string("evil"));
  google.seed("", sub, false, std::string("nameless"));
  // The length is given because the name holds a NUL, at which a plain literal would end.
  google.seed(std::string("nul\0.md", 7), root, false, std::string("nul"));
  google.seed("back\\slash.md", sub, false, std::string("b"));
  google.seed("Doc", root, false, std::nullopt,
              {{"mimeType", "application/vnd.google-apps.document"}});
  auto listing = remote->list_files();
  ASSERT_TRUE(listing.ok()) << listing.error().message;
  std::map<std::string, sync::RemoteFile> by_path;
  for (const auto& f : listing->files) by_path[f.path] = f;
  // The three left are partial.md, the note with the backslash, and the Google document, which has
  // no bytes and so an empty hash and size 0.
  EXPECT_EQ(by_path.size(), 3u);
  EXPECT_EQ(by_path["partial.md"].hash, sync::md5_hex("partial"));
  EXPECT_EQ(by_path["partial.md"].size, 7u);
  EXPECT_GT(by_path["partial.md"].mtime_ms, 1'600'000'000'000u);
  EXPECT_EQ(by_path["sub folder/back\\slash.md"].hash, sync::md5_hex("b"));
  // Asked with count first, since operator[] would add a missing entry whose empty hash and zero
  // size pass the next two checks.
  ASSERT_TRUE(by_path.count("Doc"));
  EXPECT_EQ(by_path["Doc"].hash, "");
  EXPECT_EQ(by_path["Doc"].size, 0u);
  // Only names that no file can have are warned about: the slashes, the empty name and the NUL.
  // Hidden files, .trash and .part are left out silently.
  ASSERT_EQ(listing->warnings.size(), 3u);
  // The NUL is written as a backslash and a zero, so the warning is not cut short where it is
  // printed.
  EXPECT_NE(listing->warnings[2].find("nul\\0.md"), std::string::npos) << listing->warnings[2];
  EXPECT_NE(listing->warnings[0].find("sub folder/"), std::string::npos) << listing->warnings[0];
  EXPECT_NE(listing->warnings[1].find("a/../../.bashrc"), std::string::npos);
  // The folders are known: a read needs only the download.
  EXPECT_TRUE(remote->cached("sub folder")->is_folder);
  EXPECT_FALSE(remote->cached(".trash"));
  google.clear();
  auto bytes = remote->read_file("sub folder/back\\slash.md");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, "b");
  EXPECT_EQ(google.requests().size(), 1u);
}

TEST_F(DriveRemoteTest, OfTwoFilesOfOnePathTheOlderGoesToTheTrash) {
  // Each order of creation gets its own folder, so the choice has to follow modifiedTime and
  // cannot pass by the order in which Drive lists the copies.
  for (bool newer_first : {false, true}) {
    std::string folder = google.seed(newer_first ? "n" : "o", root, true);
    Json older = {{"name", "a.md"},
                  {"parents", {folder}},
                  {"content", "b2xk"},
                  {"modifiedTime", "2025-01-01T10:00:00Z"}};
    Json newer = {{"name", "a.md"},
                  {"parents", {folder}},
                  {"content", "bmV3ZXI="},
                  {"modifiedTime", "2025-01-01T11:00:00Z"}};
    seed_many(newer_first ? Json::array({newer, older}) : Json::array({older, newer}));
  }
  // The listing itself moves the older copies to the trash; no separate clean-up call is made.
  auto listing = remote->list_files();
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing->files.size(), 2u);
  for (const auto& f : listing->files) {
    EXPECT_EQ(f.hash, sync::md5_hex("newer")) << f.path;
    // 2025-01-01T11:00:00Z in milliseconds, the time of the newer copy; the older one is 3,600,000
    // less.
    EXPECT_EQ(f.mtime_ms, 1735729200000u) << f.path;
  }
  int trashed = 0;
  for (const auto& it : google.items()) {
    if (it["name"] == "a.md" && it["trashed"] == true) {
      ++trashed;
      EXPECT_EQ(google.content_of(it), "old");
    }
  }
  // One older copy from each of the two folders.
  EXPECT_EQ(trashed, 2);
}

TEST_F(DriveRemoteTest, WhenTheOlderCopyCannotBeTrashedBothStayListed) {
  seed_many(Json::array({{{"name", "a.md"},
                          {"parents", {root}},
                          {"content", "b2xk"},
                          {"modifiedTime", "2025-01-01T10:00:00Z"}},
                         {{"name", "a.md"},
                          {"parents", {root}},
                          {"content", "bmV3ZXI="},
                          {"modifiedTime", "2025-01-01T11:00:00Z"}}}));
  // Trashing is a PATCH, so this refuses only the removal and lets the listing through.
  google.fault({{"method", "PATCH"}, {"action", "status"}, {"status", 403}});
  auto listing = remote->list_files();
  ASSERT_TRUE(listing.ok());
  // The listing still succeeds, with two entries of the same path, so a caller must not take paths
  // as unique.
  ASSERT_EQ(listing->files.size(), 2u);
  for (const auto& it : google.items()) EXPECT_EQ(it["trashed"], false);
  // The cache names the newer copy.
  auto newer = google.items()[2]["id"].get<std::string>();
  EXPECT_EQ(remote->cached("a.md")->id, newer);
}

TEST_F(DriveRemoteTest, ALockListedWithoutATimeReadsAsTimeZero) {
  // The look-up is answered with a lock that has an id but no modifiedTime. The server holds no
  // such item, so its text cannot be fetched and reads as empty.
  google.fault({{"method", "GET"},
                {"path", "/drive/v3/files"},
                {"action", "status"},
                {"status", 200},
                {"body", {{"files", Json::array({{{"id", "no-such-lock"}}})}}}});
  auto locks = remote->read_locks();
  ASSERT_TRUE(locks.ok());
  ASSERT_EQ(locks->size(), 1u);
  // A lock's name is its Drive id, not the file name, which all locks share; remove_lock takes the
  // same id.
  EXPECT_EQ((*locks)[0].name, "no-such-lock");
  EXPECT_EQ((*locks)[0].text, "");
  EXPECT_EQ((*locks)[0].mtime_ms, 0u);
}

TEST_F(DriveRemoteTest, ReadsByPath) {
  google.seed("x.md", root, false, std::string("x"));
  // The two readers differ only in how they report a missing file: read_file makes it an error,
  // read_file_if_exists a good result with nothing in it.
  auto missing = remote->read_file("no/such.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "not found on Drive: no/such.md");
  auto none = remote->read_file_if_exists("no/such.md");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  // Puts x.md into the cache, so the next read goes past the look-up and meets its 404 at the
  // download.
  ASSERT_TRUE(remote->list_files().ok());
  // Removed on Drive meanwhile: the download's 404.
  google.fault({{"query", "alt=media"}, {"action", "status"}, {"status", 404}, {"body", "gone"}});
  auto gone = remote->read_file_if_exists("x.md");
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
  // A fault without "times" answers one request, and the read above used it up, so it is set
  // again.
  google.fault({{"query", "alt=media"}, {"action", "status"}, {"status", 404}, {"body", "gone"}});
  auto refused = remote->read_file("x.md");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Drive download failed (404 Not Found): \"gone\"");
}

TEST_F(DriveRemoteTest, ResolutionStartsBelowTheDeepestKnownFolder) {
  std::string a = google.seed("a", root, true);
  std::string b = google.seed("b", a, true);
  ASSERT_TRUE(remote->list_files().ok());
  // Made after the listing, so the cache knows a/b but not this file.
  std::string late = google.seed("late.md", b, false, std::string("late"));
  google.clear();
  auto entry = remote->resolve_drive_path("a/b/late.md");
  ASSERT_TRUE(entry.ok());
  ASSERT_TRUE(*entry);
  EXPECT_EQ((*entry)->id, late);
  ASSERT_EQ(google.requests().size(), 1u);  // only the last name is looked up

  // Without a cached folder, from the top, one look-up per name; a file in the
  // middle of a path is a parent in which nothing is found.
  auto cold = new_drive_remote(kFakeToken, nullptr, root, std::nullopt, google.endpoints());
  google.clear();
  auto doubled = cold->resolve_drive_path("a//b/late.md");
  ASSERT_TRUE(doubled.ok() && *doubled);
  // The empty name between the two slashes costs no request: a, b and late.md are three look-ups.
  EXPECT_EQ(google.requests().size(), 3u);
  // The entry is kept under the path as it was asked for, double slash included.
  EXPECT_TRUE(cold->cached("a//b/late.md"));
  auto through_file = cold->resolve_drive_path("a/b/late.md/x");
  // A path that leads through a file is a good result without an entry, the same as a missing
  // file, and not an error.
  ASSERT_TRUE(through_file.ok());
  EXPECT_FALSE(*through_file);
}

// Tests the server and not the remote: the multipart tests below mean something only if a
// malformed body would have been refused.
TEST_F(DriveRemoteTest, TheStandInRefusesAMalformedMultipartBody) {
  web::FetchRequest r;
  r.method = "POST";
  r.url = google.origin() + "/upload/drive/v3/files?uploadType=multipart&fields=id";
  r.headers = {{"Authorization", std::string("Bearer ") + kFakeToken},
               {"Content-Type", "multipart/related; boundary=xyz"}};
  // The body closes after the metadata part, without the second part that should carry the
  // content.
  const std::string bad =
      "--xyz\r\nContent-Type: application/json\r\n\r\n{\"name\":\"a\"}\r\n--xyz--";
  r.body = bad;
  // Goes straight through the web client. An answer with an error status is still an answer, so
  // ok() holds and the 400 is read from the response.
  auto answer = remote->connection().client().send(r, [](std::string_view) { return true; });
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.response->status, 400);
}

TEST_F(DriveRemoteTest, WritingMakesTheFoldersOnTheWayAndOneMultipartRequest) {
  ASSERT_TRUE(remote->write_file("a/b/c.md", "hello").ok());
  auto log = google.requests();
  int posts = 0, multipart = 0;
  for (const auto& r : log) {
    if (r["method"] == "POST") ++posts;
    if (r["path"] == "/upload/drive/v3/files") ++multipart;
  }
  // Two folder creations, a and a/b, and the multipart request for the file.
  EXPECT_EQ(posts, 3);
  EXPECT_EQ(multipart, 1);
  EXPECT_TRUE(remote->cached("a")->is_folder);
  EXPECT_TRUE(remote->cached("a/b")->is_folder);
  EXPECT_FALSE(remote->cached("a/b/c.md")->is_folder);
  Json a = google.find("a", root);
  Json b = google.find("b", a["id"]);
  Json c = google.find("c.md", b["id"]);
  ASSERT_FALSE(c.is_null());
  EXPECT_EQ(google.content_of(c), "hello");

  // A file written again: one media update, no look-up.
  google.clear();
  // The first write left the file's id in the cache, so this one replaces the content under that
  // id.
  ASSERT_TRUE(remote->write_file("a/b/c.md", "again").ok());
  log = google.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "PATCH");
  EXPECT_EQ(log[0]["query"], "uploadType=media");

  // Where a folder x stands, a file x is made beside it.
  google.seed("x", root, true);
  // Drive lets a file and a folder share a name and a parent. Writing into the folder's id would
  // be wrong, so the look-up must tell the two kinds apart.
  ASSERT_TRUE(remote->write_file("x", "file").ok());
  int xs = 0;
  for (const auto& it : google.items()) xs += it["name"] == "x" && it["trashed"] == false;
  // The folder and the new file.
  EXPECT_EQ(xs, 2);
}

TEST_F(DriveRemoteTest, TheMultipartBodyIsExactAndReadsAsMime) {
  ScratchDir out;
  struct Case {
    std::string name;
    std::string bytes;
  };
  std::string binary;
  // Every byte value once, then a line that begins like a boundary. Content passes through
  // unescaped, so only the full random-looking boundary may end a part.
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  binary += "\r\n--penrik-\r\n";
  // The first name needs JSON escapes for its quotes and backslash and carries Thai letters and an
  // apostrophe; the last case has an empty second part.
  const Case cases[] = {
      {"บันทึก \"ของฉัน\" \\ it's.md", "สวัสดี\n"}, {"picture.png", binary}, {"empty.md", ""}};
  for (const auto& c : cases) {
    google.clear();
    ASSERT_TRUE(remote->write_file(c.name, c.bytes).ok()) << c.name;
    Json post;
    for (const auto& r : google.requests()) {
      if (r["path"] == "/upload/drive/v3/files") post = r;
    }
    ASSERT_FALSE(post.is_null());
    EXPECT_EQ(post["query"], "uploadType=multipart&fields=id");
    const std::string type = post["contentType"];
    ASSERT_EQ(type.rfind("multipart/related; boundary=penrik-", 0), 0u) << type;
    const std::string boundary = type.substr(type.find('=') + 1);
    // The prefix "penrik-" is 7 characters, and at least 20 more must follow it to make a clash
    // with the content unlikely.
    EXPECT_GE(boundary.size(), 7u + 20u);
    Json item = google.find(c.name, root);
    ASSERT_FALSE(item.is_null()) << c.name;
    // The id Drive made ahead for it, then the name and the parent.
    std::string metadata = "{\"id\":\"" + item["id"].get<std::string>() + "\",\"name\":";
    // The file name is escaped by the JSON helper; the order id, name, parents is fixed, since the
    // whole body is compared byte for byte.
    append_json_string(metadata, c.name);
    metadata += ",\"parents\":[\"" + root + "\"]}";
    std::string expected =
        "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + metadata +
        "\r\n--" + boundary + "\r\nContent-Type: application/octet-stream\r\n\r\n" + c.bytes +
        "\r\n--" + boundary + "--\r\n";
    // The log keeps request bodies in base64, as items keep their content, so a made-up item lets
    // content_of decode one.
    std::string body = google.content_of(Json{{"content", post["body"]}});
    EXPECT_EQ(body, expected) << c.name;
    EXPECT_EQ(multipart_body(boundary, metadata, c.bytes), expected);

    // Python's email package reads the same two parts.
    testing::put_file(out / "body", "Content-Type: " + type + "\r\n\r\n" + body);
    // The script prints the number of parts, the name from the metadata and the MD5 of the
    // content, which shows that an independent reader gets the same bytes.
    auto py = testing::run_program(
        {"python3", "-c",
         "import sys,email,email.policy,json,hashlib\n"
         "m=email.message_from_bytes(open(sys.argv[1],'rb').read(),policy=email.policy.HTTP)\n"
         "p=list(m.iter_parts())\n"
         "print(json.dumps([len(p),json.loads(p[0].get_payload(decode=True))['name'],"
         "hashlib.md5(p[1].get_payload(decode=True)).hexdigest()]))",
         (out / "body").string()});
    ASSERT_EQ(py.status, 0);
    auto parsed = Json::parse(py.out);
    EXPECT_EQ(parsed[0], 2);
    EXPECT_EQ(parsed[1], c.name);
    EXPECT_EQ(parsed[2], sync::md5_hex(c.bytes)) << c.name;
    EXPECT_EQ(item["md5Checksum"], sync::md5_hex(c.bytes));
  }
}

// The metadata part's id of a logged multipart creation.
std::string created_id(FakeGoogle& google, const Json& post) {
  const std::string body = google.content_of(Json{{"content", post["body"]}});
  // Looks for the id as the first key of the metadata. A creation without one gives an empty
  // string.
  const auto at = body.find("{\"id\":\"");
  if (at == std::string::npos) return {};
  // Skips the 7 characters of the text searched for; the id then runs to the next quote.
  const auto from = at + 7;
  return body.substr(from, body.find('"', from) - from);
}

TEST_F(DriveRemoteTest, ACreationSentAgainMakesOneFile) {
  struct Case {
    const char* name;
    Json fault;
    int multipart;   // creations sent
    bool two_steps;  // refused for good: made by a creation and an upload instead
  };
  // The third number counts multipart requests. The first three rows fail in ways worth repeating
  // and send two; the 400 would only be refused again, so the remote sends one and changes its
  // method.
  const Case cases[] = {
      // Busy: the retry rule sends the same creation again.
      {"busy.md", {{"action", "status"}, {"status", 500}}, 2, false},
      // Carried out, the answer lost: the repeat is refused with 409 and the file
      // found to be the one meant.
      {"lost.md", {{"action", "lost"}}, 2, false},
      // Cut before Drive took it: the repeat makes it.
      {"dropped.md", {{"action", "drop"}}, 2, false},
      {"refused.md", {{"action", "status"}, {"status", 400}}, 1, true},
  };
  for (const auto& c : cases) {
    google.clear();
    Json rule = c.fault;
    rule["path"] = "/upload/drive/v3/files";
    rule["method"] = "POST";
    google.fault(rule);
    ASSERT_TRUE(remote->write_file(c.name, "content").ok()) << c.name;
    int copies = 0;
    // Trashed items count too, so a second file that was made and then cleaned up would also fail
    // the test.
    for (const auto& it : google.items()) copies += it["name"] == c.name;
    EXPECT_EQ(copies, 1) << c.name;
    EXPECT_EQ(google.content_of(google.find(c.name, root)), "content") << c.name;
    std::vector<Json> posts;
    int plain_creations = 0;
    for (const auto& r : google.requests()) {
      if (r["path"] == "/upload/drive/v3/files") posts.push_back(r);
      plain_creations += r["method"] == "POST" && r["path"] == "/drive/v3/files";
    }
    ASSERT_EQ(posts.size(), static_cast<std::size_t>(c.multipart)) << c.name;
    // The repeat must carry the same id. That is how Drive can refuse it with 409 if the first was
    // carried out, and no second file is made.
    for (const auto& p : posts) EXPECT_EQ(created_id(google, p), created_id(google, posts[0]));
    EXPECT_EQ(plain_creations, c.two_steps ? 1 : 0) << c.name;
    // After a 409 or the two-step way the cache must still hold the id of the file that exists,
    // since later writes go to that id.
    EXPECT_EQ(remote->cached(c.name)->id, google.find(c.name, root)["id"]) << c.name;
  }
}

TEST_F(DriveRemoteTest, ALostAnswerOnAKeptConnectionMakesNoSecondFile) {
  // The listing leaves a connection open, which the creation then goes over.
  ASSERT_TRUE(remote->list_files().ok());
  google.clear();
  google.fault({{"path", "/upload/drive/v3/files"}, {"method", "POST"}, {"action", "lost"}});
  ASSERT_TRUE(remote->write_file("kept.md", "content").ok());
  auto log = google.requests();
  std::vector<std::size_t> posts;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i]["path"] == "/upload/drive/v3/files") posts.push_back(i);
  }
  // The web client sent it again by itself on a new connection, at once.
  ASSERT_EQ(posts.size(), 2u);
  // A request must come before the creation, or there is no earlier connection to compare with.
  ASSERT_GT(posts[0], 0u);
  EXPECT_EQ(log[posts[0]]["conn"], log[posts[0] - 1]["conn"]) << "over the kept connection";
  EXPECT_NE(log[posts[1]]["conn"], log[posts[0]]["conn"]);
  // Times are in milliseconds. Under 400 between the two shows that no waiting retry took place,
  // only the client's own resend.
  EXPECT_LT(log[posts[1]]["t"].get<double>() - log[posts[0]]["t"].get<double>(), 400);
  // The first request had made the file, so the repeat was refused for its id, and the write still
  // counts as done.
  EXPECT_EQ(log[posts[1]]["status"], 409);
  EXPECT_EQ(created_id(google, log[posts[1]]), created_id(google, log[posts[0]]));
  int copies = 0;
  for (const auto& it : google.items()) copies += it["name"] == "kept.md";
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(google.content_of(google.find("kept.md", root)), "content");

  // The same loss for a creation without an id of its own made a second file.
  google.fault({{"path", "/drive/v3/files"}, {"method", "POST"}, {"action", "lost"}});
  web::FetchRequest r;
  r.method = "POST";
  r.url = google.origin() + "/drive/v3/files?fields=id";
  r.headers = {{"Authorization", std::string("Bearer ") + kFakeToken},
               {"Content-Type", "application/json"}};
  const std::string metadata = item_metadata("control.md", root, ItemKind::File);
  r.body = metadata;
  // Lets the web client resend this POST by itself after a lost connection. The metadata has no
  // id, so the server cannot know the repeat and makes two files.
  r.repeatable = true;
  auto answer = remote->connection().client().send(r, [](std::string_view) { return true; });
  ASSERT_TRUE(answer.ok()) << answer.error;
  copies = 0;
  for (const auto& it : google.items()) copies += it["name"] == "control.md";
  EXPECT_EQ(copies, 2);
}

TEST_F(DriveRemoteTest, AWriteTakesTheLookUpJustBeforeItOnlyWhenNothingCameBetween) {
  const std::string late_parent = google.seed("late", root, true);
  ASSERT_TRUE(remote->list_files().ok());
  // Counts only searches by name. Folder listings use the same path, but their query does not
  // begin that way.
  auto lookups = [&] {
    int n = 0;
    for (const auto& r : google.requests()) {
      n += r["method"] == "GET" && r["path"] == "/drive/v3/files" &&
           r["query"].get<std::string>().find("q=name") != std::string::npos;
    }
    return n;
  };
  struct Case {
    std::string path;
    std::string parent;
    // Between the check and the write: another device makes the file, and this
    // thread sends another request, or the write comes from another thread.
    bool made_meanwhile, request_between, other_thread;
    int lookups;
  };
  // A single look-up means that the write used the answer of the check before it. In the last two
  // rows the file appears in between, so the write must look again or it would make a second one.
  const Case cases[] = {
      {"fresh.md", root, false, false, false, 1},
      {"late/fresh.md", late_parent, false, false, false, 1},
      {"between.md", root, true, true, false, 2},
      {"elsewhere.md", root, true, false, true, 2},
  };
  for (const auto& c : cases) {
    google.clear();
    auto bytes = remote->read_file_if_exists(c.path);
    ASSERT_TRUE(bytes.ok() && !*bytes) << c.path;
    const std::string name = c.path.substr(c.path.rfind('/') + 1);
    // Seeding goes through the control client, so it does not itself count as a request between
    // the check and the write.
    if (c.made_meanwhile) google.seed(name, c.parent, false, std::string("theirs"));
    if (c.request_between) {
      ASSERT_TRUE(remote->read_file_if_exists("other.md").ok());
    }
    Result<void> written;
    if (c.other_thread) {
      // The join comes before written is read, so the two threads do not touch it at the same
      // time.
      std::thread([&] { written = remote->write_file(c.path, "ours"); }).join();
    } else {
      written = remote->write_file(c.path, "ours");
    }
    ASSERT_TRUE(written.ok()) << c.path;
    // The read of other.md makes a look-up of its own. For between.md that gives three: the check,
    // other.md, and the write's own.
    EXPECT_EQ(lookups(), c.lookups + (c.request_between ? 1 : 0)) << c.path;
    int copies = 0;
    for (const auto& it : google.items()) {
      copies += it["name"] == name && it["parents"][0] == c.parent && it["trashed"] == false;
    }
    // Where the other device was first, the write found its file and replaced the content, so one
    // copy remains and it reads "ours".
    EXPECT_EQ(copies, 1) << c.path;
    EXPECT_EQ(google.content_of(google.find(name, c.parent)), "ours") << c.path;
  }
}

TEST_F(DriveRemoteTest, RemovingANoteTrashesFilesOfItsNameOnly) {
  std::string folder = google.seed("X", root, true);
  google.seed("inner.md", folder, false, std::string("i"));
  // Two files and a folder now share the name X. Trashing the folder would take inner.md with it.
  google.seed("X", root, false, std::string("note"));
  google.seed("X", root, false, std::string("copy"));
  ASSERT_TRUE(remote->remove_file("X").ok());
  for (const auto& it : google.items()) {
    if (it["name"] == "X") {
      bool is_folder = it["mimeType"] == "application/vnd.google-apps.folder";
      EXPECT_EQ(it["trashed"], !is_folder);
    }
  }
  auto listing = remote->list_files();
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing->files.size(), 1u);
  EXPECT_EQ(listing->files[0].path, "X/inner.md");

  // A parent already gone, and a file another device already trashed.
  EXPECT_TRUE(remote->remove_file("gone/a.md").ok());
  google.seed("once.md", root, false, std::string("1"));
  ASSERT_TRUE(remote->list_files().ok());
  // The look-up still finds the file; only the trashing is answered 404, and that too counts as
  // removed.
  google.fault({{"method", "PATCH"}, {"action", "status"}, {"status", 404}});
  EXPECT_TRUE(remote->remove_file("once.md").ok());

  // A refused look-up falls back to the path's cached id.
  std::string third = google.seed("third.md", root, false, std::string("3"));
  // Fills the cache with the id of third.md, the only way to the file once the look-up below is
  // refused.
  ASSERT_TRUE(remote->list_files().ok());
  google.clear();
  google.fault(
      {{"method", "GET"}, {"path", "/drive/v3/files"}, {"action", "status"}, {"status", 403}});
  ASSERT_TRUE(remote->remove_file("third.md").ok());
  for (const auto& it : google.items()) {
    if (it["id"] == third) {
      EXPECT_EQ(it["trashed"], true);
    }
  }
}

TEST_F(DriveRemoteTest, LockFiles) {
  // Each write_lock makes a new file of the same name instead of replacing one, so the locks of
  // several devices stand side by side.
  ASSERT_TRUE(remote->write_lock("v2\trun1\t1\tA\tinstall-a").ok());
  ASSERT_TRUE(remote->write_lock("v2\trun2\t2\tB\tinstall-b").ok());
  google.seed(".penrik-sync.lock", root, false, std::string("bad \xff\xfe bytes"));
  auto locks = remote->read_locks();
  ASSERT_TRUE(locks.ok());
  ASSERT_EQ(locks->size(), 3u);
  EXPECT_EQ((*locks)[0].text, "v2\trun1\t1\tA\tinstall-a");
  EXPECT_EQ((*locks)[1].text, "v2\trun2\t2\tB\tinstall-b");
  // The two bytes that are not UTF-8 become one replacement character each, so a damaged lock is
  // still listed and its text is valid.
  EXPECT_EQ((*locks)[2].text, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes");
  EXPECT_GT((*locks)[0].mtime_ms, 1'600'000'000'000u);

  // A refused download reads as an empty text with its time.
  google.fault({{"query", "alt=media"}, {"action", "status"}, {"status", 404}});
  auto partly = remote->read_locks();
  ASSERT_TRUE(partly.ok());
  EXPECT_EQ((*partly)[0].text, "");
  EXPECT_GT((*partly)[0].mtime_ms, 0u);
  // A refused look-up: no locks at all.
  google.fault(
      {{"path", "/drive/v3/files"}, {"method", "GET"}, {"action", "status"}, {"status", 403}});
  // This is a good result with an empty list, so a caller cannot tell a refused look-up from a
  // folder without locks.
  EXPECT_TRUE(remote->read_locks()->empty());

  ASSERT_TRUE(remote->remove_lock((*locks)[0].name).ok());
  EXPECT_TRUE(remote->remove_lock((*locks)[0].name).ok());  // already gone: 404
  EXPECT_EQ(remote->read_locks()->size(), 2u);
  // Set for four requests, so that any repeats of the deletion are refused as well.
  google.fault({{"method", "DELETE"}, {"action", "status"}, {"status", 403}, {"times", 4}});
  auto refused = remote->remove_lock((*locks)[1].name);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Drive lock delete failed (403 Forbidden)");

  // A lock whose answer is lost on the kept connection is made once, and whole.
  google.clear();
  google.fault({{"method", "POST"}, {"path", "/drive/v3/files"}, {"action", "lost"}});
  ASSERT_TRUE(remote->write_lock("v2\trun4\t4\tD\ti").ok());
  int lock_posts = 0;
  for (const auto& r : google.requests()) lock_posts += r["method"] == "POST";
  // Both are the creation, sent twice. The text goes up afterwards in a request that is not a
  // POST.
  EXPECT_EQ(lock_posts, 2);
  // One lock was removed and the second deletion was refused, so two were left, and this one makes
  // three.
  EXPECT_EQ(remote->read_locks()->size(), 3u);
  EXPECT_EQ(remote->read_locks()->back().text, "v2\trun4\t4\tD\ti");

  // A creation answered 503 is not repeated.
  google.clear();
  google.fault({{"method", "POST"}, {"action", "status"}, {"status", 503}});
  auto busy = remote->write_lock("v2\trun3\t3\tC\ti");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().message, "Drive lock create failed (503 Service Unavailable)");
  // One request in all: the 503 ends the attempt, and no upload is tried without a file.
  EXPECT_EQ(google.requests().size(), 1u);
}

TEST_F(DriveRemoteTest, AFailedLockUploadLeavesNoEmptyLockBehind) {
  // The trailing slash aims at the upload to an existing id, so the creation succeeds and only the
  // text that follows is refused.
  google.fault(
      {{"path", "/upload/drive/v3/files/"}, {"action", "status"}, {"status", 400}, {"body", "no"}});
  auto failed = remote->write_lock("v2\trun\t1\tA\ti");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "Drive upload failed (400 Bad Request): \"no\"");
  // The remote removed the file it had just made. Left behind, it would be listed as a lock with
  // no text.
  EXPECT_TRUE(remote->read_locks()->empty());
  EXPECT_TRUE(google.find(".penrik-sync.lock", root).is_null());
}

TEST_F(DriveRemoteTest, ChangeTokens) {
  const auto token_file = dir / "drive-changes-token";
  // Without a token file there is nothing to ask about, so the answer is "unknown" and no request
  // is sent.
  EXPECT_EQ(remote->unchanged_since_token(), sync::kTokenUnknown);
  EXPECT_EQ(google.requests().size(), 0u);
  auto token = remote->fetch_change_token();
  ASSERT_TRUE(token);
  // The file ends in a line feed. The query check below wants "&" straight after the token, so the
  // line feed must have been trimmed.
  testing::put_file(token_file, *token + "\n");
  google.clear();
  EXPECT_EQ(remote->unchanged_since_token(), sync::kTokenUnchanged);
  ASSERT_EQ(google.requests().size(), 1u);
  EXPECT_NE(google.requests()[0]["query"].get<std::string>().find("pageToken=" + *token + "&"),
            std::string::npos);
  // Every write counts.
  google.seed("new.md", root, false, std::string("n"));
  EXPECT_EQ(remote->unchanged_since_token(), sync::kTokenChanged);
  // Saving a new token moves the starting point past the change just seen; with the old one the
  // answer would stay "changed".
  remote->save_change_token(*remote->fetch_change_token());
  EXPECT_EQ(remote->unchanged_since_token(), sync::kTokenUnchanged);

  // No change on the first page but a next page; a busy Drive.
  google.fault({{"path", "/drive/v3/changes"}, {"action", "status"}, {"status", 200},
                {"body", {{"changes", Json::array()}, {"nextPageToken", "more"}}}});
  // A next page is enough to answer "changed", so the remote need not read further pages.
  EXPECT_EQ(remote->unchanged_since_token(), sync::kTokenChanged);
  google.clear();
  google.fault({{"path", "/drive/v3/changes"}, {"action", "status"}, {"status", 503}, {"times", 4}});
  EXPECT_EQ(remote->unchanged_since_token(), sync::kTokenUnknown);
  // The first try and three repeats. The token itself was not refused, so its file stays for the
  // next run.
  EXPECT_EQ(google.requests().size(), 4u);
  EXPECT_TRUE(std::filesystem::exists(token_file));

  // A token Drive no longer knows: the file goes.
  testing::put_file(token_file, "unknown-token");
  EXPECT_EQ(remote->unchanged_since_token(), sync::kTokenUnknown);
  // Kept, the token would be refused in every later run; without the file the next run starts
  // afresh.
  EXPECT_FALSE(std::filesystem::exists(token_file));

  // A refused start token, and a token folder that cannot be written.
  google.fault(
      {{"path", "/drive/v3/changes/startPageToken"}, {"action", "status"}, {"status", 401}});
  // A refusal gives no token instead of an error, so the caller simply has nothing to save.
  EXPECT_FALSE(remote->fetch_change_token());
  auto locked = dir / "ro";
  std::filesystem::create_directories(locked);
  ::chmod(locked.c_str(), 0500);
  // The folder has lost its write permission, so the token file cannot be made in it.
  auto ro = new_drive_remote(kFakeToken, nullptr, root, locked / "t", google.endpoints());
  ro->save_change_token("x");  // nothing reaches the run
  EXPECT_EQ(ro->remote_identity(), root);
  EXPECT_FALSE(ro->modified_ms("a.md"));
}

// A source that counts its renewals and hands out a token the server accepts.
class CountingSource : public TokenSource {
 public:
  explicit CountingSource(FakeGoogle& g) : google_(g) {}
  Result<std::string> renew() override {
    int n = ++renewals;
    std::string token = "renewed-" + std::to_string(n);
    // The server must know the token before it is handed out, or the repeated request would be
    // refused again.
    google_.allow_token(token);
    return token;
  }
  std::atomic<int> renewals{0};

 private:
  // Only a reference, so the source must not outlive the test's server.
  FakeGoogle& google_;
};

TEST_F(DriveRemoteTest, ATokenExpiringMidRunIsRenewedOnceForAllWorkers) {
  for (int i = 0; i < 8; ++i)
    google.seed("n" + std::to_string(i) + ".md", root, false, std::string("x"));
  CountingSource source(google);
  auto renewing = new_drive_remote("short-lived", &source, root, std::nullopt, google.endpoints());
  // Comes after the remote is made but before its first request; making the remote does not need a
  // valid token.
  google.allow_token("short-lived");
  ASSERT_TRUE(renewing->list_files().ok());
  // An expiry of 0 lies in the past, so the next request with this token is refused.
  google.allow_token("short-lived", 0);  // the hour is over
  std::vector<std::thread> workers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    workers.emplace_back(
        [&, i] { ok += renewing->read_file("n" + std::to_string(i) + ".md").ok(); });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(ok.load(), 8);
  // All eight may be refused with the old token, but one renewal has to serve them all: a worker
  // that finds a newer token takes it instead of renewing again.
  EXPECT_EQ(source.renewals.load(), 1);

  // With one token and no source, the same run ends with the expired-connection text.
  auto fixed = new_drive_remote("fixed", nullptr, root, std::nullopt, google.endpoints());
  google.allow_token("fixed");
  ASSERT_TRUE(fixed->list_files().ok());
  google.allow_token("fixed", 0);
  auto refused = fixed->list_files();
  // There is no source to ask, so the refusal goes to the caller with the text meant for the user.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, kExpiredConnection);
}

TEST_F(DriveRemoteTest, ContentTransfersAreBoundByStallsNotByTheirWholeTime) {
  std::string big(3000, 'p');
  google.seed("slow.png", root, false, big);
  // Metadata gets 1 s in all, while content may take any time as long as no gap reaches 2 s.
  DriveLimits limits;
  limits.metadata.total_timeout = std::chrono::milliseconds(1000);
  limits.content.stall_timeout = std::chrono::milliseconds(2000);
  auto slow = new_drive_remote(kFakeToken, nullptr, root, std::nullopt, google.endpoints(), limits);
  ASSERT_TRUE(slow->list_files().ok());
  // About 2 s of body, a few bytes at a time.
  google.fault({{"query", "alt=media"}, {"action", "trickle"}, {"chunk", 150}, {"everyMs", 100}});
  auto bytes = slow->read_file("slow.png");
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  EXPECT_EQ(*bytes, big);

  // Bound by the whole time, as metadata is, the same transfer fails every time.
  limits.content.total_timeout = std::chrono::milliseconds(1000);
  auto bounded =
      new_drive_remote(kFakeToken, nullptr, root, std::nullopt, google.endpoints(), limits);
  ASSERT_TRUE(bounded->list_files().ok());
  // Four times, so that the repeats are slow as well; a single slow answer would let the second
  // try succeed.
  google.fault({{"query", "alt=media"},
                {"action", "trickle"},
                {"chunk", 150},
                {"everyMs", 100},
                {"times", 4}});
  auto failed = bounded->read_file("slow.png");
  ASSERT_FALSE(failed.ok());
  // Only the start is compared, since the rest carries the web client's own error text.
  EXPECT_EQ(failed.error().message.rfind("Drive request failed after retries: ", 0), 0u);
}

}  // namespace
}  // namespace penrik::drive
