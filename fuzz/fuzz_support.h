#pragma once
// What the fuzz targets share: the input as text, a scratch folder of the process's
// own for parsers that read files, and a check that stops the run when a property
// the parser promises does not hold.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken promise is a fault like a crash: the fuzzer keeps the input.
#define FUZZ_CHECK(cond)                                                             \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

// A folder of this process's own in memory-backed /dev/shm when there is one, gone
// at exit. Made once.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string tmpl = (base / "penrik-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    static std::filesystem::path made = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
  }();
  return dir;
}

// Writes the bytes to a file in the scratch folder and answers its path.
inline std::string write_scratch_file(const std::string& name, std::string_view bytes) {
  const auto path = scratch() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::abort();
  return path.string();
}

// An empty folder below the scratch folder (emptied when it holds anything).
inline std::string fresh_folder(const std::string& name) {
  const auto path = scratch() / name;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return path.string();
}

// Splits at NUL bytes: how a list of arguments is written in a corpus file.
inline std::vector<std::string> split_nul(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const auto end = text.find('\0', at);
    out.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return out;
    at = end + 1;
  }
}

}  // namespace fuzz

namespace fuzz {

// Every path below the scratch folder lies in `inside` or is one of `also`, and no
// link was made: what an unpacker may touch.
inline void check_confined(const std::string& inside, const std::vector<std::string>& also) {
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(scratch(), ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string p = it->path().string();
    if (it->is_symlink()) {
      std::fprintf(stderr, "a link was made: %s\n", p.c_str());
      std::abort();
    }
    if (p == inside || p.starts_with(inside + "/")) continue;
    bool listed = false;
    for (const auto& a : also) listed = listed || p == a || inside.starts_with(p + "/");
    if (!listed) {
      std::fprintf(stderr, "written outside the target: %s\n", p.c_str());
      std::abort();
    }
  }
}

}  // namespace fuzz
