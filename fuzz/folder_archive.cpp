// The older per-folder archives: any ZIP archive, each entry restored by its
// enclosed name and dated from its MS-DOS fields, which are read from the central
// directory by hand. Nothing is written outside the target and no link is made.
#include <fcntl.h>
#include <unistd.h>

#include "backup/restore.h"
#include "backup/zip_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::backup;
  const std::string zip = fuzz::write_scratch_file("folder.zip", fuzz::as_text(data, size));

  const int fd = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  if (auto stamps = central_dos_stamps(fd)) {
    for (const auto& s : *stamps) {
      if (auto seconds = dos_stamp_seconds(s)) FUZZ_CHECK(*seconds >= 315532800);  // 1980
    }
  }
  ::close(fd);

  const std::string target = fuzz::fresh_folder("restored");
  (void)kb_restore_zip(zip, target);
  fuzz::check_confined(target, {zip});
  return 0;
}
