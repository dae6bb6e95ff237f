/*
 * Turns bytes into compressed entries and writes them as a ZIP stream in one forward pass. A
 * Deflater takes its add calls and then one finish, which hands over a DeflatedEntry with its CRC
 * and both sizes known. ZipWriter::add writes header and data and notes where the entry began;
 * ZipWriter::finish builds the directory from those notes, so it comes last. produce_in_order lets
 * workers make entries in parallel while one thread emits them by index, with slots and counters
 * shared under one mutex.
 */
#include "backup/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/fd_io.h"
#include "lib/task_pool.h"

namespace penrik::backup {

namespace {

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::string_view kLargeFile = "Large file option has not been set";

// The low byte goes first whatever the machine's own order, so le32 of 0x04034b50 appends 50 4B 03
// 04.
void le16(std::string& b, std::uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& b, std::uint32_t v) {
  le16(b, v & 0xFFFF);
  le16(b, v >> 16);
}
void le64(std::string& b, std::uint64_t v) {
  le32(b, static_cast<std::uint32_t>(v));
  le32(b, static_cast<std::uint32_t>(v >> 32));
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The fields a local and a central header share, from "version needed" to the
// name's length.
void common_fields(std::string& b, bool far, std::string_view name, DosStamp stamp,
                   std::uint32_t crc, std::uint64_t packed, std::uint64_t size) {
  le16(b, far ? 45 : 20);  // version needed: Deflate, or ZIP64 records
  le16(b, is_ascii(name) ? 0 : 0x0800);
  le16(b, 8);
  le16(b, stamp.time);
  le16(b, stamp.date);
  le32(b, crc);
  le32(b, static_cast<std::uint32_t>(packed));
  le32(b, static_cast<std::uint32_t>(size));
  le16(b, static_cast<std::uint32_t>(name.size()));
}

}  // namespace

// The year has seven bits counted from 1980, hence the range test, and seconds are halved to fit
// five. 2024-05-06 07:08:09 gives date 44<<9 | 5<<5 | 6 = 0x58A6 and time 7<<11 | 8<<5 | 4 =
// 0x3904.
DosStamp dos_stamp(std::time_t utc) {
  std::tm tm{};
  if (::gmtime_r(&utc, &tm) == nullptr) return {};
  const int year = tm.tm_year + 1900;
  if (year < 1980 || year > 2107) return {};
  DosStamp s;
  s.date = static_cast<std::uint16_t>((year - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  s.time = static_cast<std::uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return s;
}

// ---- compression --------------------------------------------------------------

struct Deflater::State {
  z_stream z{};
  // False when deflateInit2 failed. The constructor cannot report that, so run does, and the
  // destructor skips deflateEnd.
  bool ready = false;
  std::string out = std::string(1 << 16, '\0');
};

Deflater::Deflater(std::string name, std::size_t spill_above)
    : s_(std::make_unique<State>()), spill_above_(spill_above) {
  e_.name = std::move(name);
  e_.crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
  s_->ready = ::deflateInit2(&s_->z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

Deflater::~Deflater() {
  if (s_->ready) ::deflateEnd(&s_->z);
}

// Takes run's output, at most 64 KiB a call. With a limit of 1048576, 1000000 bytes held and 65536
// arriving would pass it, so the held bytes move to a scratch file first and the new ones follow.
// From then on `data` stays empty and everything goes to the file.
Result<void> Deflater::keep(std::string_view out) {
  e_.packed += out.size();
  if (!e_.spill && e_.data.size() + out.size() > spill_above_) {
    auto f = scratch_file();
    if (!f) return f.error();
    e_.spill = std::move(*f);
    if (int err = write_all_fd(e_.spill.get(), e_.data)) return Error::os(err);
    e_.data.clear();
    e_.data.shrink_to_fit();
  }
  if (e_.spill) {
    if (int err = write_all_fd(e_.spill.get(), out)) return Error::os(err);
  } else {
    e_.data.append(out);
  }
  return {};
}

Result<void> Deflater::run(std::string_view in, bool end) {
  if (!s_->ready) return Error{"Could not start compressing."};
  z_stream& z = s_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(s_->out.data());
    z.avail_out = static_cast<uInt>(s_->out.size());
    int rc = ::deflate(&z, end ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) return Error{"Compression failed."};
    const std::size_t made = s_->out.size() - z.avail_out;
    if (made > 0) {
      if (auto r = keep(std::string_view(s_->out.data(), made)); !r) return r;
    }
    // Without `end`, room left in the buffer and no input left mean zlib has nothing more to give
    // now; a full buffer may hide more, so the loop goes round again. With `end` only Z_STREAM_END
    // will do, as the last bytes may need several buffers.
    if (end ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return {};
  }
}

Result<void> Deflater::add(std::string_view bytes) {
  // zlib counts in 32 bits; feed large blocks in slices.
  constexpr std::size_t kSlice = 1u << 30;
  while (!bytes.empty()) {
    std::string_view part = bytes.substr(0, kSlice);
    e_.size += part.size();
    if (e_.size > kMax32) return Error{std::string(kLargeFile)};
    e_.crc = static_cast<std::uint32_t>(
        ::crc32_z(e_.crc, reinterpret_cast<const Bytef*>(part.data()), part.size()));
    if (auto r = run(part, false); !r) return r;
    bytes.remove_prefix(part.size());
  }
  return {};
}

Result<DeflatedEntry> Deflater::finish() {
  if (auto r = run({}, true); !r) return r.error();
  // Data that does not compress comes out slightly longer than it went in, so `packed` needs its
  // own test.
  if (e_.packed > kMax32) return Error{std::string(kLargeFile)};
  return std::move(e_);
}

Result<DeflatedEntry> deflate_bytes(std::string name, std::string_view bytes) {
  Deflater d(std::move(name));
  if (auto r = d.add(bytes); !r) return r.error();
  return d.finish();
}

// ---- writing --------------------------------------------------------------------

Result<void> ZipWriter::put(std::string_view bytes) {
  // Counted before the write, so after a failure offset_ no longer matches the output and the
  // writer cannot be carried on.
  offset_ += bytes.size();
  return out_.write(bytes);
}

Result<void> ZipWriter::add(const DeflatedEntry& e) {
  std::string h;
  le32(h, 0x04034b50);
  common_fields(h, offset_ >= kMax32, e.name, stamp_, e.crc, e.packed, e.size);
  le16(h, 0);
  h += e.name;
  // Noted before put moves offset_ on, because the directory must point at the first byte of the
  // local header.
  central_.push_back({e.name, e.crc, e.size, e.packed, offset_});
  if (auto r = put(h); !r) return r;
  if (!e.spill) return put(e.data);
  std::string buf(1 << 18, '\0');
  for (std::uint64_t at = 0; at < e.packed;) {
    ssize_t n = ::pread(e.spill.get(), buf.data(),
                        std::min<std::uint64_t>(buf.size(), e.packed - at), static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::os(errno);
    }
    if (n == 0) return Error{"A compressed entry was cut short."};
    at += static_cast<std::uint64_t>(n);
    if (auto r = put(std::string_view(buf.data(), static_cast<std::size_t>(n))); !r) return r;
  }
  return {};
}

Result<void> ZipWriter::finish() {
  const std::uint64_t cd_start = offset_;
  std::string cd;
  for (const auto& c : central_) {
    // The same test as in add, so both headers of an entry name the same version. Only the offset
    // can need 64 bits, since Deflater refuses sizes above kMax32.
    const bool far = c.offset >= kMax32;
    std::string extra;
    if (far) {
      le16(extra, 0x0001);
      le16(extra, 8);
      le64(extra, c.offset);
    }
    le32(cd, 0x02014b50);
    le16(cd, 3 << 8 | 45);  // made by Unix, 4.5
    common_fields(cd, far, c.name, stamp_, c.crc, c.packed, c.size);
    le16(cd, static_cast<std::uint32_t>(extra.size()));
    le16(cd, 0);  // comment
    le16(cd, 0);  // disk
    le16(cd, 0);  // internal attributes
    le32(cd, 0x81A40000u);
    le32(cd, far ? kMax32 : static_cast<std::uint32_t>(c.offset));
    cd += c.name;
    cd += extra;
    if (cd.size() >= (1 << 18)) {
      if (auto r = put(cd); !r) return r;
      cd.clear();
    }
  }
  if (auto r = put(cd); !r) return r;
  cd.clear();
  // Holds only once the last of `cd` has been put, since offset_ does the measuring.
  const std::uint64_t cd_size = offset_ - cd_start;
  const std::uint64_t count = central_.size();
  // The directory follows the entries, so one far entry also puts cd_start past the limit and
  // brings the ZIP64 records. The limits themselves count as too large because they send the
  // reader there: 70000 entries write 0xFFFF below and 70000 in the ZIP64 record.
  const bool zip64 = count >= 0xFFFF || cd_size >= kMax32 || cd_start >= kMax32;
  std::string end;
  if (zip64) {
    const std::uint64_t record_at = offset_;
    le32(end, 0x06064b50);
    le64(end, 44);
    le16(end, 3 << 8 | 45);
    le16(end, 45);
    le32(end, 0);
    le32(end, 0);
    le64(end, count);
    le64(end, count);
    le64(end, cd_size);
    le64(end, cd_start);
    le32(end, 0x07064b50);
    le32(end, 0);
    le64(end, record_at);
    le32(end, 1);
  }
  le32(end, 0x06054b50);
  le16(end, 0);
  le16(end, 0);
  le16(end, zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
  le16(end, zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
  le32(end, zip64 ? kMax32 : static_cast<std::uint32_t>(cd_size));
  le32(end, zip64 ? kMax32 : static_cast<std::uint32_t>(cd_start));
  le16(end, 0);
  return put(end);
}

// ---- parallel production ----------------------------------------------------------

unsigned compress_threads() {
  // hardware_concurrency may answer 0 when it cannot tell.
  return std::max(1u, std::thread::hardware_concurrency());
}

Result<void> produce_in_order(
    std::size_t count, unsigned threads,
    const std::function<Result<std::optional<DeflatedEntry>>(std::size_t)>& make,
    const std::function<Result<void>(std::size_t, DeflatedEntry&)>& emit) {
  using Slot = std::optional<Result<std::optional<DeflatedEntry>>>;
  // No more workers than entries, but at least one: 3 entries with 8 threads give 3, no entries
  // give 1.
  threads = static_cast<unsigned>(std::clamp<std::size_t>(count, 1, std::max(1u, threads)));
  // Bounded look-ahead keeps memory flat however many entries there are.
  const std::size_t window = 2 * static_cast<std::size_t>(threads);
  std::mutex mu;
  std::condition_variable cv;
  // An empty slot is not made yet; a filled one holds an error, an entry, or nothing for one left
  // out.
  std::vector<Slot> slots(count);
  std::size_t next = 0, emitted = 0;
  bool stop = false;

  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mu);
        // With 4 threads the window is 8: until entry 0 is emitted, 0 to 7 may be taken and 8
        // waits. The index the writer waits for is always inside the window, so the two sides
        // cannot block each other.
        cv.wait(lock, [&] { return stop || next >= count || next < emitted + window; });
        if (stop || next >= count) return;
        i = next++;
      }
      Slot made(make(i));
      std::lock_guard lock(mu);
      slots[i] = std::move(made);
      // Workers and writer wait on the same variable, so waking just one could pick one that
      // cannot go on.
      cv.notify_all();
    }
  };
  Result<void> outcome;
  // The workers on threads of their own, the writer here.
  run_alongside(threads, work, [&] {
    for (std::size_t i = 0; i < count; ++i) {
      Slot slot;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return slots[i].has_value(); });
        slot = std::move(slots[i]);
        slots[i].reset();
      }
      Result<std::optional<DeflatedEntry>>& r = *slot;
      // A failure at a later index stays in its slot until its turn, so the lowest index wins
      // whichever worker finished first.
      if (!r) {
        outcome = r.error();
      } else if (r->has_value()) {
        outcome = emit(i, **r);
      }
      {
        std::lock_guard lock(mu);
        emitted = i + 1;
        if (!outcome) stop = true;
        cv.notify_all();
      }
      if (!outcome) break;
    }
  });
  return outcome;
}

}  // namespace penrik::backup
