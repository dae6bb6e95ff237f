/*
 * Fills a string from getrandom, looping because a call may return fewer bytes than asked or be
 * interrupted by a signal; a count of 0 makes no call.
 */
#include "crypto/random.h"

#include <sys/random.h>

#include <cerrno>

#include <fmt/format.h>

namespace penrik::crypto {

Result<std::string> os_random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::getrandom(out.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{fmt::format("OS RNG unavailable: {}", os_error_text(errno)), errno};
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

}  // namespace penrik::crypto
