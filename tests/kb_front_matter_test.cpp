// Reading note files: header delimiters, key values, tags, ids and conflict copies.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kb/entry.h"
#include "kb/front_matter.h"

namespace penrik::kb {
namespace {

// One note text and what must be read from it. The defaults from title onwards are those of a note
// without the matching keys, so a case spells out just the fields up to the last one that differs.
// The values are given by position: a new field belongs at the end, or the existing cases shift.
struct HeaderCase {
  std::string name;
  std::string content;  // raw file content
  bool has_header;
  std::string body;
  std::optional<std::string> title = std::nullopt;
  std::vector<std::string> tags = {};
  std::string type = "case";
  std::string status = "curated";
  std::uint32_t schema = 1;
  std::string id = "";
  std::optional<std::string> created = std::nullopt;
};

class Header : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Header, IsReadWithItsDefaults) {
  const auto& c = GetParam();
  // Kept in scope until the checks are done, as the prepared text and the parts cut from it may
  // refer to it.
  std::string storage;
  NoteParts parts = split_note(prepare_note_text(c.content, storage));
  // Stops here on a mismatch, since the fields below would then be read from the wrong part.
  ASSERT_EQ(parts.has_header, c.has_header);
  EXPECT_EQ(parts.body, c.body);
  // A note without a header is checked against a default FrontMatter, so the same expected
  // defaults serve both kinds of note.
  FrontMatter fm = parts.has_header ? read_front_matter(parts.header) : FrontMatter{};
  EXPECT_EQ(fm.title, c.title);
  EXPECT_EQ(fm.tags, c.tags);
  EXPECT_EQ(fm.type, c.type);
  EXPECT_EQ(fm.status, c.status);
  EXPECT_EQ(fm.schema, c.schema);
  EXPECT_EQ(fm.id, c.id);
  EXPECT_EQ(fm.created, c.created);
}

// A valid ULID of 26 characters, shared by the header cases and the entry tests below.
constexpr const char* kId = "01JCF3ZK8Q5V2M7XWE9R4T6YHN";

// A delimiter is a line of exactly three dashes, the opening one at the very start; otherwise the
// whole text is body. One byte order mark is dropped and each CRLF becomes LF, so "b\r\r\n" keeps
// one CR. Among repeated title, type and status lines the last usable one wins, while an empty
// tags or created line still replaces an earlier one. For schema, 4294967296 is one more than 32
// bits hold, so the default 1 stands. A valid id raises a schema below 2 to 2 and leaves 3 alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, Header,
    ::testing::Values(
        HeaderCase{"Plain", "---\ntitle: T\n---\nbody\n", true, "body\n", "T"},
        HeaderCase{"OpeningWithTrailingBlank", "--- \ntitle: T\n---\nbody", false,
                   "--- \ntitle: T\n---\nbody"},
        HeaderCase{"ClosingWithTrailingBlank", "---\ntitle: T\n--- \nbody", false,
                   "---\ntitle: T\n--- \nbody"},
        HeaderCase{"ClosingLongerDashes", "---\ntitle: T\n----\nb", false,
                   "---\ntitle: T\n----\nb"},
        HeaderCase{"Unclosed", "---\ntitle: T\nbody\n", false, "---\ntitle: T\nbody\n"},
        HeaderCase{"ClosingIsLastLine", "---\ntitle: T\n---", true, "", "T"},
        HeaderCase{"EmptyHeader", "---\n---\nb", true, "b"},
        HeaderCase{"FirstClosingLineWins", "---\ntitle: A\n---\nx\n---\ny", true, "x\n---\ny", "A"},
        HeaderCase{"NotAtStart", "\n---\ntitle: T\n---\n", false, "\n---\ntitle: T\n---\n"},
        HeaderCase{"BomAndCrlf",
                   "\xEF\xBB\xBF---\r\ntitle: T\r\nstatus: inbox\r\n---\r\nb\r\nc",
                   true,
                   "b\nc",
                   "T",
                   {},
                   "case",
                   "inbox"},
        HeaderCase{"OnlyOneBomRemoved", "\xEF\xBB\xBF\xEF\xBB\xBF---\n---\n", false,
                   "\xEF\xBB\xBF---\n---\n"},
        HeaderCase{"CrCrLfKeepsOneCr", "---\ntitle: T\r\r\n---\r\nb\r\r\n", true, "b\r\n", "T"},
        HeaderCase{"KeyTrimmedAndLowerCased", "---\n Title  : Spaced\n---\n", true, "", "Spaced"},
        HeaderCase{"ValueKeepsLaterColons", "---\ntitle: a: b: c\n---\n", true, "", "a: b: c"},
        HeaderCase{"LineWithoutColonAndUnknownKeysIgnored",
                   "---\njust words\nsource: x\nextra: y\n---\n", true, ""},
        HeaderCase{
            "LastValidOccurrenceWins",
            "---\ntitle: First\ntitle:\ntype: A\ntype: \"\"\nstatus: inbox\nstatus: draft\n---\n",
            true,
            "",
            "First",
            {},
            "A",
            "inbox"},
        HeaderCase{"TypeKeepsCaseStatusIsLowered",
                   "---\ntype: Work\nstatus: CURATED\n---\n",
                   true,
                   "",
                   std::nullopt,
                   {},
                   "Work",
                   "curated"},
        HeaderCase{"StatusInboxAnyCase",
                   "---\nstatus: Inbox\n---\n",
                   true,
                   "",
                   std::nullopt,
                   {},
                   "case",
                   "inbox"},
        HeaderCase{"TagsLastLineWinsEvenEmpty", "---\ntags: [a]\ntags:\n---\n", true, ""},
        HeaderCase{"SchemaRejected",
                   "---\nschema: 0\nschema: -1\nschema: 1.5\nschema: 4294967296\n---\n", true, ""},
        HeaderCase{"SchemaWithPlusAndQuotes",
                   "---\nschema: \"+7\"\n---\n",
                   true,
                   "",
                   std::nullopt,
                   {},
                   "case",
                   "curated",
                   7},
        HeaderCase{"IdLiftsSchemaToTwo",
                   std::string("---\nid: ") + kId + "\n---\n",
                   true,
                   "",
                   std::nullopt,
                   {},
                   "case",
                   "curated",
                   2,
                   kId},
        HeaderCase{"IdKeepsSchemaFromThree",
                   std::string("---\nschema: 3\nid: \"") + kId + "\"\n---\n",
                   true,
                   "",
                   std::nullopt,
                   {},
                   "case",
                   "curated",
                   3,
                   kId},
        HeaderCase{"BadIdsNotTaken",
                   "---\nid: 01jcf3zk8q5v2m7xwe9r4t6yhn\nid: 01JCF3ZK8Q5V2M7XWE9R4T6YHU\nid: "
                   "01JCF3ZK8Q5V2M7XWE9R4T6YH\n---\n",
                   true, ""},
        HeaderCase{"CreatedKeptAsTextEvenEmpty",
                   "---\ncreated: \"2024\"\ncreated:\n---\n",
                   true,
                   "",
                   std::nullopt,
                   {},
                   "case",
                   "curated",
                   1,
                   "",
                   ""}),
    [](const auto& info) { return info.param.name; });

// A raw value as it stands after the colon, and the text it must be read as.
struct ValueCase {
  const char* raw;
  const char* value;
};

class Value : public ::testing::TestWithParam<ValueCase> {};

TEST_P(Value, ReadsAsTheHeaderDoes) {
  EXPECT_EQ(parse_front_matter_value(GetParam().raw), GetParam().value) << GetParam().raw;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Value,
    ::testing::Values(ValueCase{"  plain words  ", "plain words"}, ValueCase{"   ", ""},
                      ValueCase{" \"a: b\" ", "a: b"},
                      ValueCase{R"("esc \"q\" \\ \u0e01 \n")", "esc \"q\" \\ \xE0\xB8\x81 \n"},
                      ValueCase{R"("unclosed)", "unclosed"}, ValueCase{R"("a" "b")", "a\" \"b"},
                      ValueCase{R"(""quoted twice"")", "quoted twice"},
                      ValueCase{R"("\ud800")", "\\ud800"}, ValueCase{"\"tab\there\"", "tab\there"},
                      ValueCase{"'single'", "'single'"},
                      ValueCase{"\xC2\xA0nbsp\xE3\x80\x80", "nbsp"},
                      ValueCase{"\xE2\x80\x8Bzwsp", "\xE2\x80\x8Bzwsp"}));

struct TagsCase {
  const char* raw;
  std::vector<std::string> tags;
};

class Tags : public ::testing::TestWithParam<TagsCase> {};

// Tags follow other rules than single values: single quotes are stripped here as well, and escapes
// are not decoded.
TEST_P(Tags, SplitWithoutJsonDecoding) {
  EXPECT_EQ(parse_tags(GetParam().raw), GetParam().tags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tags,
    ::testing::Values(TagsCase{" [a, 'b c', 'd'] ", {"a", "b c", "d"}}, TagsCase{"[]", {}},
                      TagsCase{"", {}}, TagsCase{"[[x]]", {"x"}}, TagsCase{"a,,  ,b", {"a", "b"}},
                      TagsCase{R"(["\"q\"", '' , "x,y"])", {"\\\"q\\", "x", "y"}},
                      TagsCase{"[' padded ']", {" padded "}},
                      TagsCase{"[งาน, ประชุม]", {"งาน", "ประชุม"}}));

// The alphabet leaves out I, L, O and U, and lower case is refused rather than folded. Twenty-six
// Zs pass, so the time part is not checked for range. The last case has 26 characters but 27
// bytes, one of them a letter outside ASCII.
TEST(Ulid, AcceptsOnlyCrockfordCapitals) {
  struct {
    const char* text;
    bool ulid;
  } cases[] = {
      {"01JCF3ZK8Q5V2M7XWE9R4T6YHN", true},         {"ZZZZZZZZZZZZZZZZZZZZZZZZZZ", true},
      {"00000000000000000000000000", true},         {"01jcf3zk8q5v2m7xwe9r4t6yhn", false},
      {"01JCF3ZK8Q5V2M7XWE9R4T6YHU", false},        {"01JCF3ZK8Q5V2M7XWE9R4T6YHI", false},
      {"01JCF3ZK8Q5V2M7XWE9R4T6YHL", false},        {"01JCF3ZK8Q5V2M7XWE9R4T6YHO", false},
      {"01JCF3ZK8Q5V2M7XWE9R4T6YH", false},         {"01JCF3ZK8Q5V2M7XWE9R4T6YHNN", false},
      {"01JCF3ZK8Q5V2M7XWE9R4T6YH-", false},        {"", false},
      {"01JCF3ZK8Q5V2M7XWE9R4T6YH\xC3\x89", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ulid(c.text), c.ulid) << c.text;
}

// The stem must end in ")" and hold " (conflict " with its trailing space, so "Plan (conflict)" is
// an ordinary name. The last such mark splits it: "a (conflict b) (conflict c)" gives the base "a
// (conflict b)" and the tag "c". Base and tag may both be empty and the name still counts as a
// copy.
TEST(ConflictCopy, IsRecognisedByItsNameAlone) {
  struct {
    const char* stem;
    std::optional<std::string> base;
    std::string tag;
  } cases[] = {
      {"Plan (conflict OFFICE 1718000000)", "Plan", "OFFICE 1718000000"},
      {"Plan (conflict)", std::nullopt, ""},
      {"Plan (conflict OFFICE 1)x", std::nullopt, ""},
      {"a (conflict b) (conflict c)", "a (conflict b)", "c"},
      {" (conflict )", "", ""},
      {"Plan (conflict x (y))", "Plan", "x (y)"},
  };
  for (const auto& c : cases) {
    auto got = conflict_copy_of(c.stem);
    // Must stop the test on a mismatch, because both optionals are dereferenced below.
    ASSERT_EQ(got.has_value(), c.base.has_value()) << c.stem;
    if (!got) continue;
    EXPECT_EQ(got->base, *c.base) << c.stem;
    EXPECT_EQ(got->tag, c.tag) << c.stem;
  }
  // Just the final ".md" is cut off, and a name that is nothing but ".md" is kept whole rather
  // than left empty.
  EXPECT_EQ(file_stem(".hidden.md"), ".hidden");
  EXPECT_EQ(file_stem(".md"), ".md");
  EXPECT_EQ(file_stem("a.b.md"), "a.b");
}

// The entry's id and needsConversion come from the header and the name together.
TEST(NoteEntry, IdAndConversionFollowHeaderAndName) {
  // A std::string, so that the table can join it to literals with +; two character pointers cannot
  // be added.
  const std::string id = kId;
  // A valid header id wins over the one in the name, which is used when the header has none. No
  // conversion is needed once the header has an id and the name, less any conflict mark, is a ULID
  // too; the two need not be equal, as the name ending in A shows. An explicit "schema: 1" beside
  // an id does not ask for conversion either.
  struct {
    std::string file;
    std::string content;
    std::string want_id;
    bool needs_conversion;
  } cases[] = {
      {id + ".md", "no header", id, true},
      {id + ".md", "---\nid: " + id + "\n---\n", id, false},
      {id + ".md", "---\nid: " + id + "\nschema: 1\n---\n", id, false},
      {"older.md", "---\nid: " + id + "\n---\n", id, true},
      {id + " (conflict PC 1).md", "---\nid: " + id + "\n---\n", id, false},
      {"01JCF3ZK8Q5V2M7XWE9R4T6YHA.md", "---\nid: " + id + "\n---\n", id, false},
      {"older.md", "---\nid: nope\n---\n", "", true},
  };
  for (const auto& c : cases) {
    // The times are left unset, as neither the id nor the conversion flag depends on them here.
    auto e = read_note_entry("/kb/" + c.file, c.file, c.content, FileTimes{}, nullptr);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->id, c.want_id) << c.file;
    EXPECT_EQ(e->needs_conversion, c.needs_conversion) << c.file << " " << c.content;
  }
}

TEST(NoteEntry, TimesFallBackFromHeaderToFile) {
  // The first value is the birth time and the second the modification time, in milliseconds;
  // either may be absent.
  FileTimes both{1000, 2000}, no_birth{std::nullopt, 2000}, none{};
  // Header times count to the second, and the offset is not applied: 12:30:45.999+07:00 gives the
  // same 1714566645000 as 12:30:45Z. A time before 1970 or an unreadable one such as "soon" falls
  // back to the file, so created becomes 1000 and updated 2000. Without a birth time created takes
  // the modification time, and with no times at all both are 0.
  struct {
    std::string content;
    FileTimes times;
    std::int64_t created, updated;
  } cases[] = {
      {"---\ncreated: 2024-05-01T12:30:45Z\nupdated: \"2024-05-01T12:30:45.999+07:00\"\n---\n",
       both, 1714566645000, 1714566645000},
      {"---\ncreated: 1969-12-31T23:59:59Z\nupdated: soon\n---\n", both, 1000, 2000},
      {"no header", no_birth, 2000, 2000},
      {"no header", none, 0, 0},
  };
  for (const auto& c : cases) {
    auto e = read_note_entry("/kb/a.md", "a.md", c.content, c.times, nullptr);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->created_ms, c.created) << c.content;
    EXPECT_EQ(e->updated_ms, c.updated) << c.content;
  }
}

// A blank title counts as missing, and just the last extension goes, so "Report.final.md" gives
// "Report.final".
TEST(NoteEntry, TitleFallsBackToTheFileName) {
  auto e = read_note_entry("/kb/x", "Report.final.md", "---\ntitle:   \n---\n", {}, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->title, "Report.final");
  // Bad bytes in a name are replaced by U+FFFD and the note is kept, its title then being the
  // whole name with the extension. Bad bytes in the content, here an overlong zero, give no entry
  // at all.
  std::string bad_name = "bad\xFF.md";
  e = read_note_entry("/kb/x", bad_name, "text", {}, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->title, "bad\xEF\xBF\xBD.md");
  EXPECT_EQ(e->filename, "bad\xEF\xBF\xBD.md");
  EXPECT_FALSE(read_note_entry("/kb/x", "a.md", "ok \xC0\x80", {}, nullptr));
}

}  // namespace
}  // namespace penrik::kb
