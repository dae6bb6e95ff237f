/*
 * Gathers small writes into one buffer and sends large blocks straight to the descriptor.
 */
#include "backup/sink.h"

#include <unistd.h>

#include <cerrno>

#include "lib/fd_io.h"
#include "lib/write_point.h"

namespace penrik::backup {

Result<void> FdSink::write(std::string_view bytes) {
  if (buf_.size() + bytes.size() > cap_) {
    if (auto r = flush(); !r) return r;
    // The buffer was flushed just above, so writing directly keeps the bytes in order.
    if (bytes.size() >= cap_) {
      write_point();
      if (int e = write_all_fd(fd_, bytes)) return Error::os(e);
      return {};
    }
  }
  buf_.append(bytes);
  return {};
}

Result<void> FdSink::flush() {
  if (buf_.empty()) return {};
  write_point();
  int e = write_all_fd(fd_, buf_);
  // Cleared even after an error, so a later flush does not repeat these bytes.
  buf_.clear();
  if (e) return Error::os(e);
  return {};
}

Result<void> FdSink::sync() {
  if (auto r = flush(); !r) return r;
  if (::fsync(fd_) != 0) return Error::os(errno);
  return {};
}

}  // namespace penrik::backup
