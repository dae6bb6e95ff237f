/*
 * Turns launch arguments, a second start's arguments and link events into open and capture
 * requests for the page. Arguments are split into capture lists, links and paths; capture lists
 * are rewritten as links, links from the shell's event are normalised, and paths are made
 * absolute. Requests then meet one gate: under the mutex in OpenState they are queued until the
 * page is ready, and afterwards they are emitted at once. The page opens the gate by taking either
 * queue, so it has to take both to receive everything that waited. The initial file bypasses the
 * queues and is answered as a direct call.
 */
#include "lib/open_requests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "lib/os_error.h"
#include "lib/supported_path.h"
#include "lib/text.h"

namespace penrik {
namespace {

constexpr std::string_view kLinkPrefix = "penrik://";

// Independent of the locale, and bytes from 0x80 up pass unchanged, so UTF-8 text stays valid.
char ascii_lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = ascii_lower(ch);
  return out;
}

bool is_unreserved(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

// The byte must be unsigned: 0xE9 gives indexes 14 and 9, hence "%E9", while a negative char would
// index before the table.
void append_percent(std::string& out, unsigned char ch) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[ch >> 4];
  out += kHex[ch & 15];
}

// Every byte but the unreserved ones as %XX: a blank is %20, never "+".
std::string percent_encode_value(std::string_view value) {
  std::string out;
  // The worst case is three output bytes for each input byte, so the string does not grow in the
  // loop.
  out.reserve(value.size() * 3);
  for (unsigned char ch : value) {
    if (is_unreserved(ch)) {
      out += static_cast<char>(ch);
    } else {
      append_percent(out, ch);
    }
  }
  return out;
}

struct CaptureFlag {
  std::string_view flag;
  std::string_view name;
};
// The count must match the rows: a spare row would hold an empty flag and so match an empty
// argument. Row order does not matter, since the query follows the order of the arguments.
constexpr std::array<CaptureFlag, 8> kCaptureFlags = {{
    {"--key", "key"},
    {"--tags", "tags"},
    {"--image", "image"},
    {"--focus", "focus"},
    {"--title", "title"},
    {"--source", "source"},
    {"--content", "content"},
    {"--caption", "caption"},
}};

// Keeps the number and order of the arguments. The result serves only the search for a capture
// list; paths are taken from the original bytes, because repaired bytes would name another file.
std::vector<std::string> as_text(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(text::to_valid_utf8(a));
  return out;
}

// The extension of a path's last name: after the last dot, unless that dot opens
// the name.
std::optional<std::string_view> extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Without this test the second dot of ".." would count as the start of an empty extension.
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // "a/b.tar.gz" gives "gz", ".eml" gives nothing, and "mail." gives an empty extension, which is
  // not the same as none. The view points into the caller's text and must not outlive it.
  return name.substr(dot + 1);
}

// Reads a whole file as UTF-8 text; the error text otherwise.
bool read_text_file(const std::string& path, std::string& out, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = OsError{errno}.text();
    return false;
  }
  struct stat st {};
  // The size only saves regrowth. The loop below reads until the end is reported, so a file that
  // grows, or one that reports no size, is still read to its end.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // Taken before the close, which may overwrite errno.
    error = OsError{errno}.text();
    ::close(fd);
    return false;
  }
  ::close(fd);
  // Checked on the whole text, since a character may be split between two reads of 64 KB.
  if (!text::is_valid_utf8(out)) {
    error = "stream did not contain valid UTF-8";
    return false;
  }
  return true;
}

// --- URLs ----------------------------------------------------------------------------
// A URL parser's normalised form, as far as capture links need it: the scheme in lower
// case, hosts checked, and what may not stand in a URL percent-encoded per component.

bool is_special_scheme(std::string_view s) {
  // Expects the scheme in lower case already. The answer decides how backslashes, hosts, empty
  // paths and quotes in the query are treated.
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Empty when the scheme has no default; a port that was given then never equals it and is kept.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// Controls, DEL and non-ASCII bytes belong to every set. '%' belongs to none, so an escape already
// present, such as "%20", is not encoded a second time.
bool in_set(unsigned char ch, Set set) {
  if (ch < 0x20 || ch > 0x7E) return true;
  if (set == Set::C0) return false;
  bool fragment = ch == ' ' || ch == '"' || ch == '<' || ch == '>' || ch == '`';
  if (set == Set::Fragment) return fragment;
  bool query = ch == ' ' || ch == '"' || ch == '#' || ch == '<' || ch == '>';
  if (set == Set::Query) return query;
  if (set == Set::SpecialQuery) return query || ch == '\'';
  bool path = query || ch == '?' || ch == '`' || ch == '{' || ch == '}';
  if (set == Set::Path) return path;
  // The range from '[' to '^' also covers the backslash and ']'.
  return path || ch == '/' || ch == ':' || ch == ';' || ch == '=' || ch == '@' ||
         (ch >= '[' && ch <= '^') || ch == '|';
}

// Works on bytes, so each byte of a UTF-8 character gets its own escape: "é b" under Path becomes
// "%C3%A9%20b".
std::string encode_set(std::string_view s, Set set) {
  std::string out;
  for (unsigned char ch : s) {
    if (in_set(ch, set)) {
      append_percent(out, ch);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// '%' is left out because hosts of other schemes may carry escapes; normalize_host refuses it
// separately for special schemes.
bool is_forbidden_host_char(unsigned char ch) {
  switch (ch) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> normalize_host(std::string_view host, bool special) {
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    for (char ch : host.substr(1, host.size() - 2)) {
      bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
      if (!hex && ch != ':' && ch != '.') return std::nullopt;
    }
    return ascii_lower(host);
  }
  if (special) {
    // Domains would need IDNA; a link host that is not plain ASCII is refused.
    for (unsigned char ch : host) {
      if (is_forbidden_host_char(ch) || ch < 0x20 || ch > 0x7E || ch == '%') return std::nullopt;
    }
    return ascii_lower(host);
  }
  for (unsigned char ch : host) {
    if (is_forbidden_host_char(ch)) return std::nullopt;
  }
  return encode_set(host, Set::C0);
}

}  // namespace

// --- requests ------------------------------------------------------------------------

void handle_open_path(platform::Platform& platform, OpenState& state, const std::string& path) {
  // Tested before queueing, so an unsupported path is dropped silently whether or not the page is
  // ready.
  if (!is_supported_path(path)) return;
  {
    // The flag is read and the queue filled under one lock, so the page cannot take the queue
    // between the two steps. The lock ends before the platform is called.
    std::lock_guard lock(state.mu);
    if (!state.frontend_ready) {
      state.pending_open.push_back(path);
      return;
    }
  }
  platform.bring_main_to_front();
  platform.emit(kOpenFileRequestEvent, Json(path));
}

void handle_capture_url(platform::Platform& platform, OpenState& state, const std::string& url) {
  {
    std::lock_guard lock(state.mu);
    if (!state.frontend_ready) {
      state.pending_capture.push_back(url);
      return;
    }
  }
  // Unlike an open request, a capture does not bring the window to the front.
  platform.emit(kCaptureUrlEvent, Json(url));
}

std::vector<std::string> take_pending_open(OpenState& state) {
  std::lock_guard lock(state.mu);
  // Both queues share this flag. Captures that arrive from now on are emitted directly, while
  // those already queued stay until take_pending_capture is called.
  state.frontend_ready = true;
  return std::exchange(state.pending_open, {});
}

std::vector<std::string> take_pending_capture(OpenState& state) {
  std::lock_guard lock(state.mu);
  state.frontend_ready = true;
  return std::exchange(state.pending_capture, {});
}

void focus_main_if_ready(platform::Platform& platform, OpenState& state) {
  bool ready = false;
  {
    std::lock_guard lock(state.mu);
    ready = state.frontend_ready;
  }
  // Called outside the lock, with the answer copied out first. Before the page is ready nothing
  // happens.
  if (ready) platform.bring_main_to_front();
}

bool is_email_file(std::string_view ext) {
  std::string lower = ascii_lower(ext);
  return lower == "msg" || lower == "eml";
}

bool is_link_argument(std::string_view arg) {
  return arg.size() >= kLinkPrefix.size() && arg.substr(0, kLinkPrefix.size()) == kLinkPrefix;
}

std::optional<std::string> capture_url_from_args(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size() && args[i] != "--capture") ++i;
  // Covers both cases at once: no "--capture" at all, where i equals the size, and "--capture" as
  // the last argument with no action after it.
  if (i + 1 >= args.size()) return std::nullopt;
  std::string action = ascii_lower(args[i + 1]);
  if (action != "kb" && action != "new" && action != "append") return std::nullopt;

  std::string query;
  for (std::size_t j = i + 2; j < args.size(); ++j) {
    const CaptureFlag* flag = nullptr;
    for (const auto& f : kCaptureFlags) {
      if (args[j] == f.flag) flag = &f;
    }
    // An unknown argument is passed over alone; the one after it is still tested as a flag.
    if (flag == nullptr) continue;
    // A last flag without a value is left out, and the pairs gathered so far still make a link.
    if (j + 1 >= args.size()) break;
    if (!query.empty()) query += '&';
    query += fmt::format("{}={}", flag->name, percent_encode_value(args[j + 1]));
    ++j;  // a value is taken as it is, even when it looks like a flag
  }
  return fmt::format("penrik://{}?{}", action, query);
}

// `path` joined to the folder `cwd` when it is relative (leading "./" dropped); as
// it is when it is absolute or the folder is unknown.
std::string absolute_from(std::string_view path, std::string_view cwd) {
  if (path.empty() || path.front() == '/' || cwd.empty() || cwd.front() != '/') {
    return std::string(path);
  }
  // "./a.md" in "/home/u" becomes "/home/u/a.md". Only leading "./" parts go; "../a.md" becomes
  // "/home/u/../a.md".
  while (path.size() > 2 && path.substr(0, 2) == "./") {
    path.remove_prefix(2);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  std::string joined(cwd);
  if (joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

// Empty on failure, which absolute_from reads as an unknown folder and so leaves the path as it
// was.
std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

std::vector<std::string> resolve_launch_paths(std::vector<std::string> args, std::string_view cwd) {
  // The values in a capture list may look like relative paths and must not be rewritten or
  // dropped.
  if (capture_url_from_args(as_text(args))) return args;
  bool cwd_known = !cwd.empty() && cwd.front() == '/';
  std::vector<std::string> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string& arg = args[i];
    // The program path is kept even when relative, so that callers can go on counting arguments
    // from index 1.
    if (i == 0 || is_link_argument(arg) || (!arg.empty() && arg.front() == '/')) {
      out.push_back(std::move(arg));
      continue;
    }
    // A relative path means nothing to a program started in another folder, and an
    // empty argument names no file at all.
    if (arg.empty() || !cwd_known) continue;
    out.push_back(absolute_from(arg, cwd));
  }
  return out;
}

void handle_first_launch(platform::Platform& platform, OpenState& state,
                         const std::vector<std::string>& args) {
  auto capture = capture_url_from_args(as_text(args));
  if (capture) handle_capture_url(platform, state, *capture);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_link_argument(args[i]))
      handle_capture_url(platform, state, text::to_valid_utf8(args[i]));
  }
  // After a capture list the remaining arguments are its flags and values, so none is opened as a
  // file.
  if (capture) return;
  // The second argument is the initial file, which the page asks for itself.
  for (std::size_t i = 2; i < args.size(); ++i) {
    // A path that is not UTF-8 cannot reach the page unchanged: replacing its bad
    // bytes would name another file.
    if (is_link_argument(args[i]) || !text::is_valid_utf8(args[i])) continue;
    // Made absolute for the same reason as the initial file: the page keeps the path.
    handle_open_path(platform, state, absolute_from(args[i], working_folder()));
  }
}

void on_second_instance(platform::Platform& platform, OpenState& state,
                        std::vector<std::string> args, std::string_view cwd) {
  if (auto capture = capture_url_from_args(as_text(args))) {
    handle_capture_url(platform, state, *capture);
    return;
  }
  // False when only the program path was given, so a plain second start brings the window forward.
  // A start with nothing but links does not.
  bool all_links = args.size() > 1;
  for (std::size_t i = 1; i < args.size(); ++i) all_links = all_links && is_link_argument(args[i]);
  if (!all_links) focus_main_if_ready(platform, state);

  // Resolved only after the window decision: a relative path dropped here for want of a folder has
  // still counted as an argument that is not a link.
  args = resolve_launch_paths(std::move(args), cwd);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_link_argument(args[i])) {
      handle_capture_url(platform, state, text::to_valid_utf8(args[i]));
    } else if (text::is_valid_utf8(args[i])) {
      handle_open_path(platform, state, args[i]);  // applies the supported-file test
    }
  }
}

std::optional<std::string> normalize_url(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string s;
  // Tabs and line breaks vanish wherever they stand, so a link wrapped over two lines is joined
  // again.
  for (char ch : input) {
    if (ch != '\t' && ch != '\n' && ch != '\r') s += ch;
  }
  if (!text::is_valid_utf8(s)) return std::nullopt;

  std::size_t colon = s.find(':');
  // Without a scheme there is no base to resolve against, so a relative reference is refused.
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  auto alpha = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  if (!alpha(s[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char ch = s[i];
    if (!alpha(ch) && !(ch >= '0' && ch <= '9') && ch != '+' && ch != '-' && ch != '.') {
      return std::nullopt;
    }
  }
  std::string scheme = ascii_lower(std::string_view(s).substr(0, colon));
  bool special = is_special_scheme(scheme);
  std::string rest = s.substr(colon + 1);
  if (special) {
    for (char& ch : rest) {
      if (ch == '\\') ch = '/';
    }
  }

  std::string out = scheme + ":";
  std::string_view r = rest;
  bool has_authority = r.substr(0, 2) == "//";
  // "https:example.com" is refused, while "file:" may go without the slashes.
  if (special && !has_authority && scheme != "file") return std::nullopt;
  if (has_authority) {
    r.remove_prefix(2);
    std::size_t end = r.find_first_of("/?#");
    std::string_view authority = r.substr(0, end);
    r = end == std::string_view::npos ? std::string_view() : r.substr(end);
    std::string userinfo;
    // The last '@' divides, so an earlier one belongs to the credentials and is written as %40.
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      userinfo = encode_set(authority.substr(0, at), Set::Userinfo) + "@";
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, port;
    std::size_t port_colon = authority.rfind(':');
    // A colon inside brackets belongs to the address: "[::1]" has no port, "[::1]:8080" has port
    // 8080. The front may be read because a colon was found, so the text is not empty.
    if (port_colon != std::string_view::npos &&
        (authority.front() != '[' || port_colon > authority.rfind(']'))) {
      host = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    // At most five digits, so the sum below stays under 100000 and cannot overflow.
    if (port.size() > 5) return std::nullopt;
    unsigned port_value = 0;
    for (char ch : port) {
      if (ch < '0' || ch > '9') return std::nullopt;
      port_value = port_value * 10 + static_cast<unsigned>(ch - '0');
    }
    if (port_value > 65535) return std::nullopt;
    if (special && scheme != "file" && host.empty()) return std::nullopt;
    if (!host.empty() || !userinfo.empty() || !port.empty()) {
      if (host.empty()) return std::nullopt;  // credentials or a port need a host
    }
    auto normal_host = normalize_host(host, special);
    if (!normal_host) return std::nullopt;
    out += "//" + userinfo + *normal_host;
    if (!port.empty() && port != default_port(scheme)) {
      out += ":" + std::to_string(port_value);
    }
  }

  // The fragment is cut off first, so that a '?' inside it does not start a query.
  std::size_t hash = r.find('#');
  std::string_view before_fragment = r.substr(0, hash);
  std::size_t question = before_fragment.find('?');
  std::string_view path = before_fragment.substr(0, question);
  if (has_authority || special) {
    if (special && path.empty()) {
      out += "/";
    } else {
      out += encode_set(path, Set::Path);
    }
  } else {
    out += encode_set(path, Set::C0);  // an opaque path, as in "mailto:"
  }
  if (question != std::string_view::npos) {
    out += "?" + encode_set(before_fragment.substr(question + 1),
                            special ? Set::SpecialQuery : Set::Query);
  }
  if (hash != std::string_view::npos) out += "#" + encode_set(r.substr(hash + 1), Set::Fragment);
  return out;
}

void on_deep_link_urls(platform::Platform& platform, OpenState& state, std::string_view payload) {
  Json parsed = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  // Text that is not JSON parses to a discarded value, which is not an array either.
  if (!parsed.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& item : parsed) {
    if (!item.is_string()) return;
    auto url = normalize_url(item.get_ref<const std::string&>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  // Sent only after every entry has passed, so a bad last entry cannot leave the earlier ones
  // already delivered.
  for (const auto& url : urls) handle_capture_url(platform, state, url);
}

Outcome open_initial_file(const AppEnv& env) {
  // The raw arguments come first because the path must keep its exact bytes to name the right
  // file.
  const auto& args = env.raw_args.empty() ? env.args : env.raw_args;
  // Having no file to open is a success with null; only a failed read rejects the call.
  if (args.size() < 2) return Outcome::value(nullptr);
  const std::string& arg = args[1];
  // A name that is not UTF-8 would come back to the page as another name.
  if (!text::is_valid_utf8(arg)) return Outcome::value(nullptr);
  if (arg.size() >= 2 && arg.compare(0, 2, "--") == 0) return Outcome::value(nullptr);
  // A link is a capture request, not a file.
  if (is_link_argument(arg)) return Outcome::value(nullptr);
  if (!is_supported_path(arg)) return Outcome::value(nullptr);

  std::string content;
  auto ext = extension_of(arg);
  // Mail files are not read here: the page gets their path with empty content, so they skip the
  // UTF-8 test that would reject other files.
  if (!(ext && is_email_file(*ext))) {
    std::string error;
    if (!read_text_file(arg, content, error)) {
      return Outcome::error(fmt::format("Could not open initial file: {}", error));
    }
  }
  // The page keeps the path in its session and saves to it; a name relative to the
  // folder the program was started in would point elsewhere after the next start.
  std::string path = absolute_from(arg, working_folder());
  return Outcome::value(Json{{"path", path}, {"content", std::move(content)}});
}

}  // namespace penrik
