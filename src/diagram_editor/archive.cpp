/*
 * Reads single entries by name from a ZIP file opened read-only with libzip. open gives null when
 * libzip cannot open the file. read takes the lock, since its callers share one zip_t, and leaves
 * the work to read_locked, which relies on that lock being held. A failed read comes back as no
 * value, without a reason.
 */
#include "diagram_editor/archive.h"

#include <zip.h>

namespace penrik::diagram_editor {

std::unique_ptr<DrawioArchive> DrawioArchive::open(const std::filesystem::path& file) {
  int error = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) return nullptr;
  return std::unique_ptr<DrawioArchive>(new DrawioArchive(z));
}

DrawioArchive::~DrawioArchive() {
  zip_discard(zip_);
}

std::optional<std::string> DrawioArchive::read(std::string_view name) const {
  std::unique_lock lock(mu_);
  if (broken_) return std::nullopt;
  try {
    return read_locked(name);
  } catch (...) {
    // After an exception, such as a failed allocation, the archive is given up: later reads see
    // the flag and answer nothing.
    broken_ = true;
    return std::nullopt;
  }
}

std::optional<std::string> DrawioArchive::read_locked(std::string_view name) const {
  std::string wanted(name);
  zip_int64_t index = zip_name_locate(zip_, wanted.c_str(), 0);
  if (index < 0) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
  if ((st.valid & ZIP_STAT_NAME) != 0 && st.name != nullptr) {
    std::string_view stored(st.name);
    if (!stored.empty() && stored.back() == '/') return std::nullopt;  // a folder
  }
  // The buffer is made from the stated size, so an entry without one cannot be read.
  if ((st.valid & ZIP_STAT_SIZE) == 0) return std::nullopt;
  zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (f == nullptr) return std::nullopt;  // encrypted, or a method libzip lacks
  // One buffer of the entry's size; the read past its end lets libzip check the CRC.
  std::string out(static_cast<std::size_t>(st.size), '\0');
  std::size_t have = 0;
  bool ok = true;
  while (have < out.size()) {
    zip_int64_t n = zip_fread(f, out.data() + have, out.size() - have);
    // 0 means the data ended before the stated size, so it fails just like a read error.
    if (n <= 0) {
      ok = false;
      break;
    }
    have += static_cast<std::size_t>(n);
  }
  char extra = 0;
  if (ok && zip_fread(f, &extra, 1) != 0) ok = false;  // longer than said, or a bad CRC
  if (zip_fclose(f) != 0) ok = false;
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace penrik::diagram_editor
