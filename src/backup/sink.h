#pragma once
// Where archive bytes go: straight into a file, or through the sealer.
#include <string>
#include <string_view>

#include "lib/error.h"

namespace penrik::backup {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual Result<void> write(std::string_view bytes) = 0;
};

// Buffered writes to a descriptor the caller owns.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd, std::size_t buffer = 1 << 18) : fd_(fd), cap_(buffer) {
    buf_.reserve(cap_);
  }
  Result<void> write(std::string_view bytes) override;
  Result<void> flush();
  // Flushes and has the system put the data on the disk.
  Result<void> sync();

 private:
  int fd_;
  std::size_t cap_;
  std::string buf_;
};

}  // namespace penrik::backup
