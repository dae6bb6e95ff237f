#pragma once
// The operating system's errors as the page reads them: the system's message
// followed by " (os error N)".
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace penrik {

// The system's message for an error number, in its C-locale wording.
inline std::string os_error_message(int code) {
  char buf[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return ::strerror_r(code, buf, sizeof buf);
#else
  if (::strerror_r(code, buf, sizeof buf) != 0) return "Unknown error";
  return buf;
#endif
}

// "{system message} (os error N)"
inline std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", os_error_message(code), code);
}

}  // namespace penrik
