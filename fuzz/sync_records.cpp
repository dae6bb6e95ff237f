// The sync's own JSON files, read with the strict reader: the base, the transfer
// journal, the history, the tombstones and the delete guard, and the state files as
// loaded from disk. A text a reader accepts writes back to a text that reads to the
// same record, and written text is always accepted by the strict reader.
#include "fuzz_support.h"
#include "sync/json_text.h"
#include "sync/records.h"
#include "sync/state_files.h"

namespace {

template <typename Read, typename Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first) return;
  const std::string written = write(*first);
  FUZZ_CHECK(penrik::sync::parse_json_strict(written).has_value());
  auto second = read(written);
  FUZZ_CHECK(second && *second == *first);
  FUZZ_CHECK(write(*second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::sync;
  const std::string_view text = fuzz::as_text(data, size);

  (void)parse_json_strict(text);
  round_trip(text, read_base, write_base);
  round_trip(text, read_journal, write_journal);
  round_trip(text, read_history, write_history);
  round_trip(text, read_delete_guard, write_delete_guard);
  if (auto list = read_tombstone_list(text)) {
    const Tombstones by_path = tombstones_by_path(*list);
    const std::string written = write_tombstone_list(by_path);
    auto again = read_tombstone_list(written);
    FUZZ_CHECK(again && tombstones_by_path(*again) == by_path);
  }

  // The same bytes as the state files on disk: anything unreadable loads as empty.
  const std::string base_path = fuzz::write_scratch_file("base-0123456789abcdef.json", text);
  const Base base = load_base(base_path);
  if (auto direct = read_base(text)) FUZZ_CHECK(base == *direct);
  const std::string journal_path = fuzz::write_scratch_file("base-0123456789abcdef.journal", text);
  JsonStateStore store(journal_path);
  const Journal journal = store.load();
  if (auto direct = read_journal(text)) FUZZ_CHECK(journal == *direct);
  return 0;
}
