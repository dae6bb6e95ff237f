// Handing files, folders, addresses and HTML to the desktop. Nothing here waits for
// the program that takes them over.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "files/bodies.h"
#include "files/fs_ops.h"
#include "files/private_temp.h"
#include "lib/text.h"

namespace penrik::files {

namespace {

bool is_address(std::string_view text) {
  return text.find("://") != std::string_view::npos || text.rfind("mailto:", 0) == 0;
}

Outcome open_with_system(const std::string& target, platform::Platform& desktop) {
  if (is_address(target)) {
    if (auto opened = desktop.open_default_uri(target); !opened) return opened.error();
    return Outcome::value();
  }
  struct stat st {};
  if (int err = stat_path(target, st); err != 0) return Error::os(err);
  if (auto opened = desktop.open_default_path(target); !opened) return opened.error();
  return Outcome::value();
}

// The preview lives in the program's private folder under one name, replaced whole
// by each preview: written to a fresh exclusive file (0600), then renamed over it.
int write_preview(const std::string& html, std::string& path_out) {
  int err = 0;
  auto dir = private_temp_dir(err);
  if (!dir) return err;
  std::string temp = *dir + "/.penrik-preview-XXXXXX.html";
  int fd = ::mkostemps(temp.data(), 5, O_CLOEXEC);
  if (fd < 0) return errno;
  err = write_all_fd(fd, html);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  path_out = *dir + "/penrik-preview.html";
  if (err == 0 && ::rename(temp.c_str(), path_out.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

}  // namespace

Outcome open_external(const Args& a, CommandContext& ctx) {
  return open_with_system(a.text("url"), ctx.platform);
}

Outcome open_html_in_browser(const Args& a, CommandContext& ctx) {
  if (auto path = a.opt_text("path"); path && !text::trim(*path).empty()) {
    return open_with_system(*path, ctx.platform);
  }
  std::string preview;
  if (int err = write_preview(a.text("content"), preview); err != 0) {
    return Error::os(err);
  }
  return open_with_system(preview, ctx.platform);
}

Outcome reveal_in_explorer(const Args& a, CommandContext& ctx) {
  const std::string& path = a.text("path");
  if (!exists(path)) return Outcome::error(fmt::format("Path does not exist: {}", path));
  if (auto shown = ctx.platform.reveal_in_file_manager(path); !shown) return shown.error();
  return Outcome::value();
}

}  // namespace penrik::files
