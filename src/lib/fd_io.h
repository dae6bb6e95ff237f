#pragma once
// Open descriptors: an owner that closes them, and whole reads and writes that ride
// out short transfers and signals.
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace penrik {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int release() { return std::exchange(fd, -1); }
  explicit operator bool() const { return fd >= 0; }
};

// Writes every byte to an open descriptor; answers 0 or the errno.
int write_all_fd(int fd, std::string_view bytes);

// Reads to the end into `out` (replacing its content), expecting about `size_hint`
// bytes; stops with EFBIG once more than `max_bytes` arrived. Answers 0 or the errno.
int read_all_fd(int fd, std::string& out, std::size_t size_hint, std::size_t max_bytes);

}  // namespace penrik
