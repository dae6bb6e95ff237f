// The sync lock line other devices leave in the remote root: its v2 and short forms,
// and the choices made over a set of them (fresh, foreign, the winner, the message).
// A corpus file holds one or more lock texts, separated by NUL bytes. A line this
// program writes reads back to the same record.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lib/text.h"
#include "sync/device_lock.h"

namespace {

bool plain_field(std::string_view s, std::string_view banned) {
  return s.find_first_of(banned) == std::string_view::npos;
}

bool blank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::sync;
  const auto texts = fuzz::split_nul(fuzz::as_text(data, size));

  std::vector<LockFile> locks;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto rec = parse_lock_line(texts[i]);
    if (rec && plain_field(rec->run_id, "\t\r\n") && plain_field(rec->device, "\t\r\n") &&
        !rec->install_id.empty() && plain_field(rec->install_id, "\r\n") &&
        !blank(rec->install_id.back())) {
      const auto again =
          parse_lock_line(make_lock_line(rec->run_id, rec->ts, rec->device, rec->install_id));
      FUZZ_CHECK(again && *again == *rec);
    }
    locks.push_back({"lock-" + std::to_string(i), penrik::text::to_valid_utf8(texts[i]),
                     static_cast<std::uint64_t>(i) * 1000});
  }

  const std::uint64_t now = 1700000000000;
  const auto foreign = foreign_locks(locks, "install-1", "run-1");
  const auto blocking = blocking_locks(locks, "install-1", "run-1", now);
  const std::string message = check_foreign_locks(foreign, "run-1", now);
  FUZZ_CHECK(message.starts_with(kLockMessageStart));
  FUZZ_CHECK(penrik::text::is_valid_utf8(message));
  const LockFile* winner = lock_winner(blocking);
  FUZZ_CHECK((winner == nullptr) == blocking.empty());
  for (const auto& l : locks) (void)is_lock_fresh(l, now);
  return 0;
}
