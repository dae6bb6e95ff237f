// The file area: the text of a file the user has just picked in a dialog, and of no
// other. Everything else the page does with files goes through the program's own
// commands.
#include <fmt/format.h>

#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "lib/task_pool.h"
#include "lib/text.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

std::optional<std::string> path_arg(const Json& args) {
  auto it = args.find("path");
  if (it == args.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// A picked pipe or device is refused rather than read, and the one size cap holds.
Outcome read_picked_text(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return bytes.error();
  return Outcome::value(text::to_valid_utf8(*bytes));
}

}  // namespace

void register_fs_ops(Shell& shell, PickedPaths& picked) {
  shell.add_op("plugin:fs|read_text_file", [&picked](const Json& args, Reply reply) {
    auto path = path_arg(args);
    if (!path) {
      reply(Outcome::error("invalid args `path` for command `read_text_file`: missing path"));
      return;
    }
    if (!picked.may_read(*path)) {
      reply(Outcome::error(fmt::format(
          "Reading {} is not allowed: only a file picked in an open dialog can be read", *path)));
      return;
    }
    background_pool().post(
        [path = *path, reply = std::move(reply)] { reply(read_picked_text(path)); });
  });

  shell.add_op("plugin:fs|write_text_file", [&picked](const Json& args, Reply reply) {
    auto path = path_arg(args);
    auto content = args.find("content");
    if (!path || content == args.end() || !content->is_string()) {
      reply(Outcome::error(
          "invalid args `path`, `content` for command `write_text_file`: expected two strings"));
      return;
    }
    if (!picked.may_write(*path)) {
      reply(Outcome::error(fmt::format(
          "Writing {} is not allowed: only a file picked in a save dialog can be written", *path)));
      return;
    }
    background_pool().post(
        [path = *path, text = content->get<std::string>(), reply = std::move(reply)] {
          // Old or new content after a crash, never a torn file.
          if (auto err = write_file_atomic(path, text); !err) {
            reply(Outcome::error(err.error().message));
          } else {
            reply(Outcome::value());
          }
        });
  });
}

}  // namespace penrik::platform
