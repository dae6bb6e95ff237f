#pragma once
// File descriptors owned by one object, and the plain descriptor chores of the
// backup code: whole reads and writes, and unnamed scratch files.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "lib/error.h"

namespace penrik::backup {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Reads until `buf` is full or the file ends, riding out interruptions; answers the
// count read.
Result<std::size_t> fill(int fd, char* buf, std::size_t size);

// An unnamed file (gone when closed) in the program's private cache folder, not in
// the memory-backed runtime folder: it may hold a whole archive.
Result<UniqueFd> scratch_file();

// A second, independent opening (own offset) of a file we hold open.
Result<UniqueFd> reopen_read(int fd);

}  // namespace penrik::backup
