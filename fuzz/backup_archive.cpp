// The archive inside a whole-application backup: the manifest, "kb-times.json" and
// the Knowledge Base entries below "kb/", read and restored into an empty folder.
// Whatever the archive names, nothing is written outside the target and no link is
// made.
#include <optional>

#include "backup/backup_file.h"
#include "backup/restore.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::backup;
  const std::string zip = fuzz::write_scratch_file("backup.zip", fuzz::as_text(data, size));

  if (auto read = read_backup(zip, std::nullopt)) FUZZ_CHECK(!read->locked);

  const std::string target = fuzz::fresh_folder("restored");
  (void)restore_kb_backup(zip, std::nullopt, target);
  fuzz::check_confined(target, {zip});
  return 0;
}
