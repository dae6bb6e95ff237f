/*
 * Builds one quoted Exec argument in two passes, first the quoting and then the string escapes.
 */
#include "platform/gio/desktop_entry.h"

namespace penrik::platform {

std::string desktop_exec_arg(std::string_view arg) {
  std::string quoted = "\"";
  for (char ch : arg) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    if (ch == '%') quoted += '%';
    quoted += ch;
  }
  quoted += '"';
  // The string escapes apply to the whole value, the quoting's backslashes included.
  std::string out;
  out.reserve(quoted.size());
  // The second pass doubles the backslashes of the first: a dollar sign ends up behind two
  // backslashes, and a single backslash becomes four.
  for (char ch : quoted) {
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

}  // namespace penrik::platform
