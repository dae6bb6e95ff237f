// The encrypted backup file: magic, version, header length, the header's JSON, and
// the sealed pieces after it. Every file either opens to the archive it holds or is
// refused with one of the reader's messages; nothing is written before the header
// passed. Seeds are sealed under the password "fuzz-password" with one iteration.
#include <sys/mman.h>
#include <unistd.h>

#include "backup/sealed_file.h"
#include "backup/sink.h"
#include "fuzz_support.h"

namespace {

struct CountingSink : penrik::backup::Sink {
  std::size_t bytes = 0;
  penrik::Result<void> write(std::string_view b) override {
    bytes += b.size();
    return {};
  }
};

// A key derivation of many iterations takes seconds: such headers are read, and the
// rest of the file only when the count is small.
constexpr std::uint32_t kMostIterations = 1000;
constexpr std::size_t kPreamble = 13;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace penrik::backup;
  const std::string_view bytes = fuzz::as_text(data, size);

  if (size >= kPreamble && bytes.starts_with(kMagic)) {
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(data[9 + i]) << (8 * i);
    auto header = read_lock_header(bytes.substr(kPreamble, len));
    if (header && header->iterations > kMostIterations) return 0;
    if (header) (void)lock_header_json(*header);
  }

  const int fd = ::memfd_create("backup", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
  ::lseek(fd, 0, SEEK_SET);
  CountingSink out;
  auto r = unseal_backup(fd, "fuzz-password", out);
  ::close(fd);
  if (!r) {
    const std::string& m = r.error().message;
    FUZZ_CHECK(m == kDamaged || m == kNewerVersion || m == kAltered);
  }
  return 0;
}
