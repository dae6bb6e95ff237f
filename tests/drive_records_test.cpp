// The readers of Google's replies and of the token file: which keys they need, what
// absent and null become, and how a failed reading reads.
#include <gtest/gtest.h>

#include "drive/google_records.h"

namespace penrik::drive {
namespace {

// Used as the streamed text of an assertion, which is evaluated only when the assertion fails, so
// error() is not asked of a good result.
std::string fault(const Error& e) {
  return e.message;
}

TEST(DriveRecords, ListingPagesReadEntriesAndTheirOptionalFields) {
  // The body ends in blanks, a carriage return, line feeds and a tab, which must not count as a
  // second value. Size arrives as a JSON string and stays text, "1024" and not a number.
  auto page = read_list_resp(
      R"({"kind":"drive#fileList","nextPageToken":"p2","files":[
          {"id":"a","name":"n.md","mimeType":"text/markdown","md5Checksum":"00ff","size":"1024",
           "modifiedTime":"2025-03-01T10:20:30.000Z","parents":["x"],"kind":"drive#file"},
          {"id":"d","name":"Doc","mimeType":"application/vnd.google-apps.document"}]}  )"
      "\n\r\t ");
  ASSERT_TRUE(page.ok()) << fault(page.error());
  ASSERT_EQ(page->files.size(), 2u);
  EXPECT_EQ(page->next_page_token, "p2");
  EXPECT_EQ(page->files[0].size, "1024");
  EXPECT_EQ(page->files[0].md5_checksum, "00ff");
  // The Google document has neither key, and its fields stay unset, so a caller can tell "no
  // checksum" from an empty one.
  EXPECT_FALSE(page->files[1].md5_checksum);
  EXPECT_FALSE(page->files[1].size);

  // An absent list reads as no files, while the next test shows that a null one is refused.
  auto empty = read_list_resp("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->files.empty());
  EXPECT_FALSE(empty->next_page_token);
}

TEST(DriveRecords, RefusalsNameTheFaultAndWhereTheReaderStood) {
  struct Case {
    const char* what;
    // A plain function pointer holds each reader, so the lambdas below may capture nothing; they
    // bring the different record types down to one Result<bool>.
    Result<bool> (*read)(std::string_view);
    const char* body;
    const char* starts;  // the description's start; empty: reads
  };
  auto list = [](std::string_view b) -> Result<bool> {
    auto r = read_list_resp(b);
    if (!r) return r.error();
    return true;
  };
  auto id = [](std::string_view b) -> Result<bool> {
    auto r = read_id_resp(b);
    if (!r) return r.error();
    return true;
  };
  auto changes = [](std::string_view b) -> Result<bool> {
    auto r = read_changes_resp(b);
    if (!r) return r.error();
    return r->changes == 0 && !r->next_page_token;
  };
  auto rows = [](std::string_view b) -> Result<bool> {
    // The bool matters only for the two checks after the loop: true means no rows, or a first row
    // whose type is empty.
    auto r = read_child_rows(b);
    if (!r) return r.error();
    return r->files.empty() || r->files[0].mime_type.empty();
  };
  // The position is where the reader noticed the fault: for "{}" the missing id is known only at
  // the closing brace, column 2. In the page without a name the first entry is at fault, and the
  // valid second one is lost with it.
  const Case cases[] = {
      {"files null", list, R"({"files":null})", "invalid type: null"},
      {"entry without name loses the page", list,
       R"({"files":[{"id":"a","mimeType":"m"},{"id":"b","name":"x","mimeType":"m"}]})",
       "missing field `name` at line 1 column"},
      {"size as a number", list, R"({"files":[{"id":"a","name":"x","mimeType":"m","size":1024}]})",
       "invalid type: integer `1024`"},
      {"id missing", id, "{}", "missing field `id` at line 1 column 2"},
      {"id twice", id, R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {"ID is another key", id, R"({"ID":"a"})", "missing field `id`"},
      {"a second value", id, R"({"id":"a"} {"id":"b"})", ""},
      {"empty body", id, "", "EOF while parsing"},
      {"a string for a record", id, R"("a")", "invalid type: string"},
      {"changes null", changes, R"({"changes":null})", "invalid type: null"},
  };
  for (const auto& c : cases) {
    auto r = c.read(c.body);
    // An empty start still expects a refusal. It only leaves the wording open, and skips the check
    // for a position.
    if (std::string(c.starts).empty()) {
      EXPECT_FALSE(r.ok()) << c.what;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.what;
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(r.error().message.rfind(c.starts, 0), 0u) << c.what << ": " << r.error().message;
    EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << c.what;
  }
  // Child rows: mimeType absent reads as empty, null refuses.
  EXPECT_TRUE(*rows(R"({"files":[{"id":"a"}]})"));
  // The optional in this field is the key, not its value: leaving it out gives an empty type, but
  // null is a type error.
  EXPECT_FALSE(rows(R"({"files":[{"id":"a","mimeType":null}]})").ok());
}

TEST(DriveRecords, ChangePagesCountChangesOfAnyKind) {
  struct Case {
    const char* body;
    std::size_t changes;
    bool next;
  };
  // The entries are counted without being read, so 1, "x", null and [] make four changes. A null
  // nextPageToken means the same as none.
  const Case cases[] = {
      {R"({"newStartPageToken":"t"})", 0, false},
      {R"({"changes":[{"fileId":"a"}],"newStartPageToken":"t"})", 1, false},
      {R"({"changes":[1,"x",null,[]]})", 4, false},
      {R"({"changes":[],"nextPageToken":"n"})", 0, true},
      {R"({"changes":[],"nextPageToken":null})", 0, false},
  };
  for (const auto& c : cases) {
    auto r = read_changes_resp(c.body);
    ASSERT_TRUE(r.ok()) << c.body;
    EXPECT_EQ(r->changes, c.changes) << c.body;
    EXPECT_EQ(r->next_page_token.has_value(), c.next) << c.body;
  }
}

TEST(DriveRecords, AccountTokenStartAndLockRows) {
  // Three depths are told apart: no user or a null one gives no user, an empty object gives a user
  // without a name, and unknown keys such as "me" are passed over.
  auto none = read_about(R"({"kind":"drive#about"})");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->user);
  EXPECT_FALSE(read_about(R"({"user":null})")->user);
  auto bare = read_about(R"({"user":{}})");
  ASSERT_TRUE(bare->user);
  EXPECT_FALSE(bare->user->display_name);
  auto full = read_about(R"({"user":{"displayName":"Ann","emailAddress":"a@x.th","me":true}})");
  EXPECT_EQ(full->user->display_name, "Ann");
  EXPECT_EQ(full->user->email_address, "a@x.th");

  EXPECT_EQ(read_tok_resp(R"({"startPageToken":"123"})")->start_page_token, "123");
  EXPECT_FALSE(read_tok_resp(R"({"startPageToken":null})")->start_page_token);

  auto locks = read_lock_rows(R"({"files":[{"id":"l1","modifiedTime":"2025-01-01T00:00:00Z"},
                                            {"id":"l2"}]})");
  ASSERT_TRUE(locks.ok());
  ASSERT_EQ(locks->files.size(), 2u);
  // The row without a time is kept with the field unset; it does not cost the page, as a missing
  // name does in a listing.
  EXPECT_FALSE(locks->files[1].modified_time);
}

TEST(DriveRecords, GeneratedIdsAndTheCheckOfAnItemMade) {
  auto ids = read_generated_ids(R"({"kind":"drive#generatedIds","space":"drive","ids":["a","b"]})");
  ASSERT_TRUE(ids.ok());
  EXPECT_EQ(ids->ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(read_generated_ids("{}")->ids.empty());
  // One entry that is not a string refuses the whole list, so no caller works with part of the
  // ids.
  EXPECT_FALSE(read_generated_ids(R"({"ids":["a",1]})").ok());

  auto item = read_item_check(
      R"({"id":"i","name":"n.md","parents":["p"],"trashed":true,"md5Checksum":"00"})");
  ASSERT_TRUE(item.ok());
  EXPECT_EQ(item->parents, std::vector<std::string>{"p"});
  EXPECT_TRUE(item->trashed);
  EXPECT_EQ(item->md5_checksum, "00");
  // A folder has no checksum; absent parents and trash flag read as none and false.
  auto bare = read_item_check(R"({"id":"i","name":"f"})");
  ASSERT_TRUE(bare.ok());
  EXPECT_TRUE(bare->parents.empty());
  EXPECT_FALSE(bare->trashed);
  EXPECT_FALSE(bare->md5_checksum);
  // Absence means false, but a value of another type is refused instead of being taken for either
  // answer.
  EXPECT_FALSE(read_item_check(R"({"id":"i","trashed":"yes"})").ok());
}

TEST(DriveRecords, TokenRepliesAndTheTokenFile) {
  auto r =
      read_resp(R"({"access_token":"at","expires_in":3599,"scope":"s","token_type":"Bearer"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->expires_in, 3599u);
  EXPECT_FALSE(r->refresh_token);
  // Null reads like an absent key for both optional fields.
  EXPECT_FALSE(
      read_resp(R"({"access_token":"at","expires_in":null,"refresh_token":null})")->expires_in);
  // The lifetime must be written as a whole number without sign: 3599.0 is refused although its
  // value is whole. The last body fails for its missing access_token.
  for (const char* bad :
       {R"({"access_token":"at","expires_in":3599.0})", R"({"access_token":"at","expires_in":-1})",
        R"({"access_token":"at","expires_in":"3599"})", R"({"expires_in":1})"}) {
    auto b = read_resp(bad);
    ASSERT_FALSE(b.ok()) << bad;
    EXPECT_NE(b.error().message.find(" at line 1 column "), std::string::npos) << bad;
  }

  // Keys may come in any order, an unknown key is skipped with its array, and the closing line
  // feed is allowed.
  auto t = read_token_set(
      "{\n  \"expiresAtMs\": 1700000000000, \"extra\": [1], \"accessToken\": \"a\",\n"
      "  \"refreshToken\": \"r\"\n}\n");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->refresh_token, "r");
  // The time is in milliseconds and exceeds 32 bits, so it also checks the width of the field.
  EXPECT_EQ(t->expires_at_ms, 1700000000000u);
  // Unlike expires_in of a token reply, expiresAtMs is required here.
  for (const char* bad : {R"({"refreshToken":"r","accessToken":"a","expiresAtMs":-5})",
                          R"({"refreshToken":"r","accessToken":"a","expiresAtMs":1.5})",
                          R"({"refreshToken":"r","accessToken":"a"})"}) {
    EXPECT_FALSE(read_token_set(bad).ok()) << bad;
  }
  auto syntax = read_token_set("{\n\"refreshToken\": \"r\",,}");
  ASSERT_FALSE(syntax.ok());
  EXPECT_NE(syntax.error().message.find("at line 2 column"), std::string::npos)
      << syntax.error().message;
}

}  // namespace
}  // namespace penrik::drive
