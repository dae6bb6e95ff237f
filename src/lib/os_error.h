#pragma once
// The operating system's errors as the page reads them: the system's message
// followed by " (os error N)".
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace penrik {

struct OsError {
  int code = 0;
  std::string text() const { return fmt::format("{} (os error {})", describe(code), code); }

  // The system's message for an error number, in its C-locale wording.
  static std::string describe(int code) {
    char buf[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return ::strerror_r(code, buf, sizeof buf);
#else
    if (::strerror_r(code, buf, sizeof buf) != 0) return "Unknown error";
    return buf;
#endif
  }
};

inline std::string os_error_text(int code) { return OsError{code}.text(); }

}  // namespace penrik
