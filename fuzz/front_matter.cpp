// The note reader: a note file's bytes through the byte-order mark and line-ending
// preparation, the split at its "---" header, the header's keys and values, the
// dates, and the search over title, tags and body. Every entry it makes must go to
// the page as JSON.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "kb/entry.h"
#include "kb/front_matter.h"
#include "kb/search.h"
#include "lib/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content = fuzz::as_text(data, size);
  const penrik::kb::FileTimes times{1700000000000, 1700000001000};

  auto entry = penrik::kb::read_note_entry("/notes/01HZX3K5V7Q8R9S0T1U2V3W4X5.md",
                                           "01HZX3K5V7Q8R9S0T1U2V3W4X5.md", content, times, nullptr);
  if (entry) {
    try {
      (void)std::move(*entry).to_json().dump();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "an entry the page cannot receive: %s\n", e.what());
      FUZZ_CHECK(false);
    }
  }

  // A query taken from the note's own first bytes, so matches happen.
  const std::string query = penrik::kb::prepare_query(content.substr(0, std::min<std::size_t>(size, 6)));
  if (!query.empty() && penrik::text::is_valid_utf8(query)) {
    auto found = penrik::kb::read_note_entry("/notes/a (conflict x).md", "a (conflict x).md",
                                             content, times, &query);
    if (found) (void)std::move(*found).to_json().dump();
  }

  // The header reader on its own, on text that did not pass the note's checks.
  std::string storage;
  const auto parts = penrik::kb::split_note(penrik::kb::prepare_note_text(content, storage));
  (void)penrik::kb::read_front_matter(parts.has_header ? parts.header : content);
  return 0;
}
