// Notes as the page writes them, hostile values included, read by the native reader:
// every value comes back as written and no line opens a key of its own. The page's
// tests keep the files equal to what its writer produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kb/front_matter.h"
#include "kb_test_support.h"
#include "lib/json.h"
#include "lib/text.h"

namespace penrik::kb {
namespace {

std::vector<std::string> strings(const Json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.get<std::string>());
  return out;
}

TEST(WrittenNotes, ReadBackAsWrittenWithNoExtraKey) {
  const std::string dir = testing::fixture_dir() + "/written";
  Json expected = Json::parse(testing::read_bytes(dir + "/expected.json"));
  ASSERT_GT(expected["notes"].size(), 0u);
  for (const auto& note : expected["notes"]) {
    const std::string file = note["file"].get<std::string>();
    SCOPED_TRACE(file);
    const std::string content = testing::read_bytes(dir + "/" + file);
    std::string storage;
    NoteParts parts = split_note(prepare_note_text(content, storage));
    ASSERT_TRUE(parts.has_header);
    EXPECT_EQ(parts.body, note["body"].get<std::string>());

    FrontMatter fm = read_front_matter(parts.header);
    EXPECT_EQ(fm.id, note["id"].get<std::string>());
    EXPECT_EQ(fm.schema, 2u);
    EXPECT_EQ(fm.title, note["title"].get<std::string>());
    EXPECT_EQ(fm.tags, strings(note["tags"]));
    EXPECT_EQ(fm.type, note["type"].get<std::string>());
    EXPECT_EQ(fm.status, note["status"].get<std::string>());
    EXPECT_EQ(fm.created, note["created"].get<std::string>());
    EXPECT_EQ(fm.updated, note["updated"].get<std::string>());

    // Every header line is one key of the writer's, in its order.
    std::vector<std::string> keys;
    std::string source;
    std::string_view header = parts.header;
    while (!header.empty()) {
      std::size_t end = header.find('\n');
      std::string_view line = header.substr(0, end);
      header.remove_prefix(end == std::string_view::npos ? header.size() : end + 1);
      std::size_t colon = line.find(':');
      ASSERT_NE(colon, std::string_view::npos) << line;
      std::string key = text::to_lower(text::trim(line.substr(0, colon)));
      if (key == "source") source = parse_front_matter_value(line.substr(colon + 1));
      keys.push_back(std::move(key));
    }
    EXPECT_EQ(keys, strings(note["keys"]));
    EXPECT_EQ(source, note["source"].get<std::string>());
  }
}

}  // namespace
}  // namespace penrik::kb
