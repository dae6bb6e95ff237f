#include "app/initial_file.h"

#include <fmt/format.h>

#include "app/bodies.h"
#include "app/launch_args.h"
#include "files/supported_path.h"
#include "lib/file_read.h"
#include "lib/text.h"

namespace penrik::app {
namespace {

// The extension of a path's last name: after the last dot, unless that dot opens
// the name.
std::optional<std::string_view> extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return std::nullopt;
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

Outcome initial_file(const dispatch::AppEnv& env) {
  const auto& args = env.raw_args.empty() ? env.args : env.raw_args;
  if (args.size() < 2) return Outcome::value(nullptr);
  const std::string& arg = args[1];
  // A name that is not UTF-8 would come back to the page as another name.
  if (!text::is_valid_utf8(arg)) return Outcome::value(nullptr);
  if (arg.size() >= 2 && arg.compare(0, 2, "--") == 0) return Outcome::value(nullptr);
  // A link is a capture request, not a file.
  if (is_link_argument(arg)) return Outcome::value(nullptr);
  if (!files::is_supported_path(arg)) return Outcome::value(nullptr);

  std::string content;
  auto ext = extension_of(arg);
  if (!(ext && is_email_file(*ext))) {
    // Regular files only: a pipe or a device named here would hang the start or never
    // end.
    auto read = read_text(arg);
    if (!read)
      return Outcome::error(fmt::format("Could not open initial file: {}", read.error().message));
    content = std::move(*read);
  }
  // The page keeps the path in its session and saves to it; a name relative to the
  // folder the program was started in would point elsewhere after the next start.
  std::string path = absolute_from(arg, working_folder());
  return Outcome::value(Json{{"path", path}, {"content", std::move(content)}});
}

Outcome open_initial_file(const Args&, CommandContext& ctx) {
  return initial_file(ctx.env);
}

}  // namespace penrik::app
