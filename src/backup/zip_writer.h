#pragma once
// Our streaming ZIP writer: entries are deflated first (raw Deflate, level 6), then
// written in one pass with their final CRC and sizes in the local header, so no data
// descriptor and no seeking are needed and the bytes can go straight into the
// sealer. Every entry: one UTC MS-DOS time, made by Unix 4.5, mode 0100644, the
// UTF-8 flag only for names that are not ASCII, ZIP64 records only where required.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/fd.h"
#include "backup/sink.h"
#include "lib/error.h"

namespace penrik::backup {

struct DosStamp {
  std::uint16_t time = 0;
  std::uint16_t date = 0x21;  // 1980-01-01
};
// A moment outside 1980-2107 gives 1980-01-01 00:00:00.
DosStamp dos_stamp(std::time_t utc);

// One entry, compressed and measured, waiting to be written.
struct DeflatedEntry {
  std::string name;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;    // uncompressed
  std::uint64_t packed = 0;  // compressed
  std::string data;          // compressed bytes, or
  UniqueFd spill;            // them in an unnamed file when they grew large
};

// Deflates a stream of bytes into a DeflatedEntry, keeping at most about
// `spill_above` bytes in memory.
class Deflater {
 public:
  explicit Deflater(std::string name, std::size_t spill_above = 1 << 20);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  Result<void> add(std::string_view bytes);
  Result<DeflatedEntry> finish();

 private:
  Result<void> run(std::string_view in, bool end);
  Result<void> keep(std::string_view out);
  struct State;
  std::unique_ptr<State> s_;
  DeflatedEntry e_;
  std::size_t spill_above_;
};

Result<DeflatedEntry> deflate_bytes(std::string name, std::string_view bytes);

class ZipWriter {
 public:
  ZipWriter(Sink& out, DosStamp stamp) : out_(out), stamp_(stamp) {}
  Result<void> add(const DeflatedEntry& e);
  // The central directory and the end records.
  Result<void> finish();

 private:
  struct Central {
    std::string name;
    std::uint32_t crc;
    std::uint64_t size, packed, offset;
  };
  Result<void> put(std::string_view bytes);
  Sink& out_;
  DosStamp stamp_;
  std::uint64_t offset_ = 0;
  std::vector<Central> central_;
};

// Produces entries on up to `threads` workers, at most a few ahead of the writer,
// and hands them to `emit` in index order on the calling thread. `make` answers
// nothing for an entry that is left out. The first failure in index order ends the
// run with its error.
Result<void> produce_in_order(
    std::size_t count, unsigned threads,
    const std::function<Result<std::optional<DeflatedEntry>>(std::size_t)>& make,
    const std::function<Result<void>(std::size_t, DeflatedEntry&)>& emit);

// Worker count for compression: the machine's cores.
unsigned compress_threads();

}  // namespace penrik::backup
