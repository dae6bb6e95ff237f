// The sync's JSON records: bytes written, what the strict reader accepts, and the
// content hash.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/conflict_text.h"
#include "support/files_scratch.h"
#include "support/sync_spawn.h"
#include "sync/md5.h"
#include "sync/records.h"
#include "sync/state_files.h"

namespace penrik::sync {
namespace {

using testing::ScratchDir;

// Texts that exercise every escape the writer knows and the bytes it must leave alone.
const std::string kOdd = "q\"b\\s/\b\t\n\f\r\x01\x1f\x7f ไทย é 𝄞 \xe2\x80\xa8";

// Uses Python's json module as an independent judge of the writers. The odd text appears as key,
// as value and inside lists, and the largest 64-bit number is included to catch a detour through
// floating point.
TEST(SyncRecordsWriter, MatchesPythonsCompactDump) {
  Base base{{"notes/a.md", {"d41d8cd98f00b204e9800998ecf8427e", 5}},
            {kOdd, {kOdd, 18446744073709551615ull}},
            {"A.md", {"x", 0}}};
  Journal journal{{"a.md", {{true, "h1"}, {false, "h2"}}}, {kOdd, {}}};
  History history{{"a.md", {{"h2", "h1"}, 7}}, {"b", {{}, 0}}};
  Tombstones tombstones{{"z", {"z", "hz", 1, "LAPTOP 900"}}, {kOdd, {kOdd, "h", 2, kOdd}}};
  SyncReport report{1, 2, 3, 4, 5, 6, {kOdd}, {"c.md"}, {}, {"r.md", "s.md"}};
  std::vector<std::string> texts = {
      write_base(base),
      write_journal(journal),
      write_history(history),
      write_tombstone_list(tombstones),
      write_sync_report(report),
      write_sync_report(SyncReport{}),
      write_sync_pending(SyncPending{true, {"a.md", kOdd}}),
      write_delete_guard(DeleteGuard{3, 6, 0, 18446744073709551615ull}),
      write_started_event(kOdd),
      write_done_event("kb", report),
      write_error_event("kb", kOdd, std::nullopt),
      write_error_event("kb", "m", DeleteGuard{1, 2, 3, 4}),
      write_base({}),
      write_tombstone_list({}),
  };
  ScratchDir dir;
  std::string all;
  // One text per line works only because the writer escapes line feeds: a raw one from the odd
  // text would split its record in two. The script splits on line feeds alone, so the U+2028 in
  // that text does not count as a line end, and its [:-1] drops the empty piece after the last
  // one.
  for (const auto& t : texts) all += t + "\n";
  testing::put_file(dir / "in.txt", all);
  // Python reads each text keeping its key order, and writes it back in its own
  // compact form; equal bytes mean the writer's escapes and numbers are canonical.
  auto run = testing::run_program(
      {"python3", "-c",
       "import json,sys\n"
       "out=sys.stdout.buffer\n"
       "for line in open(sys.argv[1],encoding='utf-8',newline='\\n').read().split('\\n')[:-1]:\n"
       "  v=json.loads(line)\n"
       "  out.write(json.dumps(v,separators=(',',':'),ensure_ascii=False).encode()+b'\\n')\n",
       dir.str("in.txt")});
  // Checked first, because a text that Python cannot parse ends the script early and would make
  // the comparison below hard to read.
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, all);
}

// Pins key names and their order, which the Python round trip cannot do: it would hand back a
// misnamed or reordered key unchanged.
TEST(SyncRecordsWriter, FixedBytes) {
  EXPECT_EQ(write_base({{"notes/a.md", {"d41d8cd98f00b204e9800998ecf8427e", 5}}}),
            R"({"notes/a.md":{"hash":"d41d8cd98f00b204e9800998ecf8427e","mtimeMs":5}})");
  // Byte order: upper case before lower, a text before its extensions, "." before "/".
  Base order{{"a/b.md", {}}, {"a.md", {}}, {"a", {}}, {"A.md", {}}, {"é", {}}, {"z", {}}};
  // "é" comes after "z" because its first UTF-8 byte, 0xC3, is above 0x7A; no language's alphabet
  // is consulted.
  EXPECT_EQ(write_base(order), R"({"A.md":{"hash":"","mtimeMs":0},"a":{"hash":"","mtimeMs":0},)"
                               R"("a.md":{"hash":"","mtimeMs":0},"a/b.md":{"hash":"","mtimeMs":0},)"
                               R"("z":{"hash":"","mtimeMs":0},"é":{"hash":"","mtimeMs":0}})");
  EXPECT_EQ(write_base({}), "{}");
  EXPECT_EQ(write_tombstone_list({}), "[]");
  EXPECT_EQ(write_sync_pending({}), R"({"recorded":false,"pending":[]})");
  // An absent guard leaves its key out altogether instead of writing null.
  EXPECT_EQ(write_error_event("kb", "boom", std::nullopt), R"({"module":"kb","message":"boom"})");
  EXPECT_EQ(write_intent({true, "h"}), R"({"up":true,"hash":"h"})");
  EXPECT_EQ(write_history_entry({{"a", "b"}, 3}), R"({"h":["a","b"],"t":3})");
  EXPECT_EQ(write_sync_report({}),
            R"({"uploaded":0,"downloaded":0,"deletedLocal":0,"deletedRemote":0,"conflicts":0,)"
            R"("deferred":0,"warnings":[],"conflictFiles":[],"deletedLocalFiles":[],)"
            R"("deletedRemoteFiles":[]})");
  EXPECT_EQ(write_base_entry({"a\"\n\x01/é", 0}), "{\"hash\":\"a\\\"\\n\\u0001/é\",\"mtimeMs\":0}");
}

struct BaseCase {
  const char* what;
  std::string text;
  std::optional<Base> want;  // nothing: rejected
};

// The reader takes a text whole or not at all: one bad entry rejects everything, so a damaged base
// is never used in part. Being strict about known fields goes with being lenient about unknown
// ones: -1, 1.5 and 1e9 are refused as mtimeMs but skipped under an unknown key, provided they are
// valid JSON and not nested too deeply.
TEST(SyncRecordsReader, BaseTable) {
  // The one value that the accepted spellings with an entry at time 5 must all give, as an object,
  // as an array or with escapes in it.
  const Base x5{{"a.md", {"x", 5}}};
  const std::vector<BaseCase> cases = {
      {"object", R"({"a.md":{"hash":"x","mtimeMs":5}})", x5},
      {"array form", R"({"a.md":["x",5]})", x5},
      {"keys in any order, unknown skipped with its value",
       R"({"a.md":{"mtimeMs":5,"hash":"x","more":[1,{"n":null}]}})", x5},
      {"white space between tokens", " {\t\"a.md\" :\r\n[ \"x\" , 5 ] } \n", x5},
      {"escaped key", R"({"a\u002emd":{"h\u0061sh":"x","mtimeMs":5}})", x5},
      {"later duplicate path wins",
       R"({"a.md":{"hash":"y","mtimeMs":1},"a.md":{"hash":"x","mtimeMs":5}})", x5},
      {"largest count", R"({"a.md":{"hash":"x","mtimeMs":18446744073709551615}})",
       Base{{"a.md", {"x", 18446744073709551615ull}}}},
      {"empty", "{}", Base{}},
      {"missing key", R"({"a.md":{"hash":"x"}})", std::nullopt},
      {"key twice", R"({"a.md":{"hash":"x","hash":"x","mtimeMs":5}})", std::nullopt},
      {"key case matters", R"({"a.md":{"Hash":"x","mtimeMs":5}})", std::nullopt},
      {"null hash", R"({"a.md":{"hash":null,"mtimeMs":5}})", std::nullopt},
      {"number as hash", R"({"a.md":{"hash":1,"mtimeMs":5}})", std::nullopt},
      {"negative", R"({"a.md":{"hash":"x","mtimeMs":-1}})", std::nullopt},
      {"minus zero", R"({"a.md":{"hash":"x","mtimeMs":-0}})", std::nullopt},
      {"fraction", R"({"a.md":{"hash":"x","mtimeMs":1.0}})", std::nullopt},
      {"exponent", R"({"a.md":{"hash":"x","mtimeMs":1e3}})", std::nullopt},
      {"past 64 bits", R"({"a.md":{"hash":"x","mtimeMs":18446744073709551616})", std::nullopt},
      {"string as count", R"({"a.md":{"hash":"x","mtimeMs":"5"}})", std::nullopt},
      {"short array", R"({"a.md":["x"]})", std::nullopt},
      {"long array", R"({"a.md":["x",5,6]})", std::nullopt},
      {"record as text", R"({"a.md":"x"})", std::nullopt},
      {"array at the top", "[]", std::nullopt},
      {"something after the value", "{} x", std::nullopt},
      {"second value", "{}{}", std::nullopt},
      {"empty text", "", std::nullopt},
      {"white space only", " \n\t", std::nullopt},
      {"not JSON", "base", std::nullopt},
      {"invalid UTF-8 key", "{\"a\xff.md\":[\"x\",5]}", std::nullopt},
      {"invalid UTF-8 value", "{\"a.md\":[\"x\xc3\",5]}", std::nullopt},
      {"lone surrogate", R"({"a.md":["\ud800",5]})", std::nullopt},
      {"trailing comma", R"({"a.md":["x",5],})", std::nullopt},
      {"nested too deep to free safely",
       R"({"a.md":{"hash":"x","mtimeMs":5,"deep":)" + std::string(100000, '[') +
           std::string(100000, ']') + "}}",
       std::nullopt},
      {"unknown values of every kind",
       R"({"a.md":{"hash":"x","mtimeMs":5,"u":[-1,1.5,1e9,true,null,"s",{},[[[]]]]}})", x5},
  };
  for (const auto& c : cases) {
    // Compares optionals, so rejection and an empty base stay apart: "{}" must give an empty Base,
    // while an empty text must give nothing.
    EXPECT_EQ(read_base(c.text), c.want) << c.what;
  }
}

// Applies the same strictness to the other records, each of which may also come as an array with
// its fields in order.
TEST(SyncRecordsReader, OtherContainers) {
  // A journal value must be an array of intents.
  EXPECT_FALSE(read_journal(R"({"a":{"up":true,"hash":"x"}})"));
  // A path with an empty list of intents is kept, not dropped.
  EXPECT_EQ(read_journal(R"({"a":[{"up":true,"hash":"x"}],"b":[]})"),
            (Journal{{"a", {{true, "x"}}}, {"b", {}}}));
  // 1 is not accepted in place of true.
  EXPECT_FALSE(read_journal(R"({"a":[{"up":1,"hash":"x"}]})"));
  EXPECT_EQ(read_journal(R"({"a":[[false,"x"]]})"), (Journal{{"a", {{false, "x"}}}}));

  EXPECT_FALSE(read_history(R"({"a":{"h":"x","t":1}})"));
  // One element of the wrong type rejects the entire history, not just that element.
  EXPECT_FALSE(read_history(R"({"a":{"h":["x",1],"t":1}})"));
  // The writer's limits are not the reader's business.
  EXPECT_EQ(read_history(R"({"a":{"t":1,"h":["x","x"]}})"), (History{{"a", {{"x", "x"}, 1}}}));

  // Mixes object and array form in one list and names "a" twice, so that the list and the map made
  // from it can be told apart.
  auto list = read_tombstone_list(R"([{"path":"a","hash":"x","ts":1,"device":"d"},["a","y",2,"e"],)"
                                  R"({"path":"0","hash":"z","ts":3,"device":""}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].path, "a");  // file order kept
  auto by_path = tombstones_by_path(*list);
  // The map holds one tombstone per path and the later one in the list wins, here ts 2 over ts 1.
  EXPECT_EQ(by_path.at("a"), (Tombstone{"a", "y", 2, "e"}));
  EXPECT_FALSE(read_tombstone_list("{}"));
  // The device is missing, and a missing field is an error, not an empty string.
  EXPECT_FALSE(read_tombstone_list(R"([{"path":"a","hash":"x","ts":1}])"));
  EXPECT_EQ(read_tombstone_list("[]"), std::vector<Tombstone>{});

  EXPECT_EQ(
      read_delete_guard(R"({"deleteLocal":3,"localTotal":6,"deleteRemote":0,"remoteTotal":6})"),
      (DeleteGuard{3, 6, 0, 6}));
  EXPECT_EQ(read_delete_guard("[1,2,3,4]"), (DeleteGuard{1, 2, 3, 4}));
  EXPECT_FALSE(read_delete_guard(R"({"deleteLocal":3})"));

  // What is written reads back equal.
  History h{{"a", {{"h2", "h1"}, 9}}};
  EXPECT_EQ(read_history(write_history(h)), h);
  // A path outside ASCII and two intents for one file: both the bytes of the path and the order of
  // the intents must survive.
  Journal j{{"é/ไทย.md", {{true, "1"}, {false, "2"}}}};
  EXPECT_EQ(read_journal(write_journal(j)), j);
}

// Checks the hash against the md5sum program, first given whole and then in pieces.
TEST(SyncContentHash, AgreesWithMd5sum) {
  ScratchDir dir;
  std::string big(300000, '\0');
  // The values run through 0 to 250 and repeat after 251 bytes, which is no multiple of MD5's
  // 64-byte block, so neighbouring blocks differ and both zero and high bytes occur.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7919 % 251);
  // The NUL is added as a char because a C string literal would be cut off at it. The length is 8
  // + 1 + 6 = 15, which the next check confirms.
  std::string pair_key = std::string("C:\\Notes") + '\0' + "D:\\Hub";
  ASSERT_EQ(pair_key.size(), 15u);
  for (const std::string& bytes : {std::string(), std::string("abc"), big, pair_key}) {
    testing::put_file(dir / "f", bytes);
    auto run = testing::run_program({"md5sum", dir.str("f")});
    ASSERT_EQ(run.status, 0);
    // md5sum prints the 32 hex digits first and then the file name, which is cut off here.
    EXPECT_EQ(md5_hex(bytes), run.out.substr(0, 32));
    Md5 pieces;
    // 1000 is 15 blocks of 64 and 40 bytes over, so update() has to carry a partial block into the
    // next call. For the empty input the loop does not run, and a fresh Md5 must already give the
    // hash of nothing.
    for (std::size_t i = 0; i < bytes.size(); i += 1000) {
      pieces.update(std::string_view(bytes).substr(i, 1000));
    }
    EXPECT_EQ(pieces.hex(), md5_hex(bytes));
  }
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The exact stem is pinned because a different derivation would name another file and leave what
  // was recorded under this one unfound.
  EXPECT_EQ(pair_stem("C:\\Notes", "D:\\Hub"), "base-2e984d67d61a5f0a");
  // The roots as given: no folding, no separator clean-up.
  EXPECT_NE(pair_stem("C:\\Notes\\", "D:\\Hub"), pair_stem("C:\\Notes", "D:\\Hub"));
  // Differences in case alone count as different pairs.
  EXPECT_NE(pair_stem("c:\\notes", "D:\\Hub"), pair_stem("C:\\Notes", "D:\\Hub"));
}

// The number is added to the last word of the tag if that word is an unsigned 64-bit number;
// otherwise it is appended after a space. "+007" counts as 7, so adding 2 gives "9" without sign
// or zeros. "-5", a lone "+" and the empty word after a trailing space are no numbers. The largest
// value plus 1 is written out in full and does not wrap to 0, but a tag already past 64 bits is
// treated as text.
TEST(SyncTextHelpers, TagNumbersAndLineEnds) {
  struct Case {
    std::string tag;
    std::uint64_t n;
    std::string want;
  };
  for (const auto& c : std::vector<Case>{
           {"LAPTOP 900", 2, "LAPTOP 902"},
           {"Office PC 900", 1, "Office PC 901"},
           {"LAPTOP +007", 2, "LAPTOP 9"},
           {"LAPTOP 18446744073709551615", 1, "LAPTOP 18446744073709551616"},
           {"LAPTOP", 2, "LAPTOP 2"},
           {"LAPTOP x", 2, "LAPTOP x 2"},
           {"LAPTOP -5", 2, "LAPTOP -5 2"},
           {"LAPTOP ", 2, "LAPTOP  2"},
           {"LAPTOP +", 2, "LAPTOP + 2"},
           {"LAPTOP 18446744073709551616", 1, "LAPTOP 18446744073709551616 1"},
       }) {
    EXPECT_EQ(parse_tag_number(c.tag, c.n), c.want) << c.tag;
  }
  // Only the pair CR LF is equal to LF.
  EXPECT_TRUE(same_text_ignoring_crlf("a\r\nb\r\n", "a\nb\n"));
  EXPECT_FALSE(same_text_ignoring_crlf("a\r\r\nb", "a\r\nb"));  // the first CR stays
  // A CR on its own is content, not a line end.
  EXPECT_FALSE(same_text_ignoring_crlf("a\rb", "a\nb"));
  // A line end at the close of the text counts, so its absence on one side is a difference.
  EXPECT_FALSE(same_text_ignoring_crlf("a\r\n", "a"));
}

}  // namespace
}  // namespace penrik::sync
