#include "app/launch_args.h"

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "app/open_requests.h"
#include "lib/text.h"

namespace penrik::app {
namespace {

constexpr std::string_view kLinkPrefix = "penrik://";

bool is_unreserved(unsigned char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '.' || ch == '_' || ch == '~';
}

void append_percent(std::string& out, unsigned char ch) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[ch >> 4];
  out += kHex[ch & 15];
}

// Every byte but the unreserved ones as %XX: a blank is %20, never "+".
std::string percent_encode_value(std::string_view value) {
  std::string out;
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

std::vector<std::string> as_text(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(text::to_valid_utf8(a));
  return out;
}

}  // namespace

bool is_email_file(std::string_view ext) {
  std::string lower = text::ascii_lower(ext);
  return lower == "msg" || lower == "eml";
}

bool is_link_argument(std::string_view arg) {
  return arg.size() >= kLinkPrefix.size() && arg.substr(0, kLinkPrefix.size()) == kLinkPrefix;
}

std::optional<std::string> capture_url_from_args(const std::vector<std::string>& args) {
  std::size_t i = 0;
  while (i < args.size() && args[i] != "--capture") ++i;
  if (i + 1 >= args.size()) return std::nullopt;
  std::string action = text::ascii_lower(args[i + 1]);
  if (action != "kb" && action != "new" && action != "append") return std::nullopt;

  std::string query;
  for (std::size_t j = i + 2; j < args.size(); ++j) {
    const CaptureFlag* flag = nullptr;
    for (const auto& f : kCaptureFlags) {
      if (args[j] == f.flag) flag = &f;
    }
    if (flag == nullptr) continue;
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
  while (path.size() > 2 && path.substr(0, 2) == "./") {
    path.remove_prefix(2);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  std::string joined(cwd);
  if (joined.back() != '/') joined += '/';
  joined += path;
  return joined;
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

std::vector<std::string> resolve_launch_paths(std::vector<std::string> args, std::string_view cwd) {
  if (capture_url_from_args(as_text(args))) return args;
  bool cwd_known = !cwd.empty() && cwd.front() == '/';
  std::vector<std::string> out;
  out.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string& arg = args[i];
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
  if (capture) return;
  // The second argument is the initial file, which the page asks for itself.
  for (std::size_t i = 2; i < args.size(); ++i) {
    // A path that is not UTF-8 cannot reach the page unchanged: replacing its bad
    // bytes would name another file. An empty argument names no file at all.
    if (args[i].empty() || is_link_argument(args[i]) || !text::is_valid_utf8(args[i])) continue;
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
  bool all_links = args.size() > 1;
  for (std::size_t i = 1; i < args.size(); ++i) all_links = all_links && is_link_argument(args[i]);
  if (!all_links) focus_main_if_ready(platform, state);

  args = resolve_launch_paths(std::move(args), cwd);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_link_argument(args[i])) {
      handle_capture_url(platform, state, text::to_valid_utf8(args[i]));
    } else if (text::is_valid_utf8(args[i])) {
      handle_open_path(platform, state, args[i]);  // applies the supported-file test
    }
  }
}

}  // namespace penrik::app
