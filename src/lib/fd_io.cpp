#include "lib/fd_io.h"

#include <algorithm>
#include <cerrno>

namespace penrik {

int write_all_fd(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

int read_all_fd(int fd, std::string& out, std::size_t size_hint, std::size_t max_bytes) {
  // One byte more than expected, so one read normally reaches the end; the string
  // keeps its capacity, so a caller reading many files reuses one buffer.
  out.resize(std::min(size_hint, max_bytes) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (have > max_bytes) {
        out.resize(have);
        return EFBIG;
      }
      out.resize(std::min(out.size() * 2 + 4096, max_bytes + 1));
    }
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.resize(have);
      return errno;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    // A short read at or past the expected size is the end; this saves the second
    // read that would only answer 0.
    if (have < out.size() && have >= size_hint && size_hint > 0) break;
  }
  if (have > max_bytes) {
    out.resize(have);
    return EFBIG;
  }
  out.resize(have);
  return 0;
}

}  // namespace penrik
