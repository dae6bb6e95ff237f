// The file area: the text of a file the user has just picked in a dialog, and of no
// other. Everything else the page does with files goes through the program's own
// commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <thread>

#include "lib/file_helpers.h"
#include "lib/os_error.h"
#include "lib/text.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

// Opening a huge file as text would only exhaust memory; nobody edits such a file here.
constexpr std::size_t kMaxTextFile = 64u * 1024u * 1024u;

std::optional<std::string> path_arg(const Json& args) {
  auto it = args.find("path");
  if (it == args.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

Outcome read_text(const std::string& path) {
  // Non-blocking, so a picked pipe cannot hang the read; regular files ignore it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Outcome::error(OsError{errno}.text());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Outcome::error(OsError{err}.text());
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Outcome::error(OsError{S_ISDIR(st.st_mode) ? EISDIR : EINVAL}.text());
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxTextFile) {
    ::close(fd);
    return Outcome::error(fmt::format("File too large to open as text: {}", path));
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Outcome::error(OsError{err}.text());
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxTextFile) {
      ::close(fd);
      return Outcome::error(fmt::format("File too large to open as text: {}", path));
    }
  }
  ::close(fd);
  return Outcome::value(text::to_valid_utf8(bytes));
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
    std::thread([path = *path, reply = std::move(reply)] { reply(read_text(path)); }).detach();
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
    std::thread([path = *path, text = content->get<std::string>(), reply = std::move(reply)] {
      // Old or new content after a crash, never a torn file.
      if (auto err = write_file_atomic(path, text)) {
        reply(Outcome::error(err->text()));
      } else {
        reply(Outcome::value());
      }
    }).detach();
  });
}

}  // namespace penrik::platform
