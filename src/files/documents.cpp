// Reading, saving and asking after documents.
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "files/bodies.h"
#include "files/checked_save.h"
#include "files/fs_ops.h"
#include "files/mounts.h"
#include "lib/device_name.h"
#include "lib/file_helpers.h"
#include "lib/file_read.h"
#include "lib/text.h"

namespace penrik::files {

namespace {
constexpr std::size_t kBinaryProbe = 8192;
}

Outcome read_text_file(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  struct stat st {};
  if (stat_path(path, st) != 0) return Outcome::error(fmt::format("File does not exist: {}", path));
  if (!S_ISREG(st.st_mode)) return Outcome::error(fmt::format("Not a file: {}", path));
  auto read = read_file(path);
  if (!read) return read.error();
  std::string bytes = std::move(*read);
  if (std::memchr(bytes.data(), 0, std::min(bytes.size(), kBinaryProbe)) != nullptr) {
    return Outcome::error("This looks like a binary file and can't be edited as text.");
  }
  if (!text::is_valid_utf8(bytes)) {
    return Outcome::error("This file isn't valid UTF-8 text and can't be edited.");
  }
  return Outcome::value(Json(std::move(bytes)));
}

Outcome write_text_file(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  const std::string& content = a.text("content");
  if (auto parent = parent_part(path); parent && !parent->empty() && !exists(*parent)) {
    if (int err = create_dirs(*parent); err != 0) return Error::os(err);
  }
  if (auto expect = a.opt_text("expect")) {
    auto device = a.opt_text("device");
    const std::string tag =
        device && !text::trim(*device).empty() ? *device : device_default_name();
    auto result = guarded_save(path, content, *expect, tag);
    if (!result) return result.error();
    const auto& kept = *result;
    return Outcome::value(kept ? Json(*kept) : Json(nullptr));
  }
  // Plain saves go the atomic way too: a crash or a full disk in the middle of a
  // save must leave the old or the new text, never a torn one. The helper itself
  // falls back to a direct write where the atomic route is not possible.
  if (auto err = write_file_atomic(path, content); !err) return Outcome::error(err.error().message);
  return Outcome::value();
}

namespace {

// Errors that mean the file's location cannot be reached (a network share or a
// device gone away), as opposed to the file being missing or refused.
bool means_unreachable(int err) {
  switch (err) {
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
    case ESTALE:
    case EREMOTEIO:
    case ENOLINK:
    case ECOMM:
      return true;
    default:
      return false;
  }
}

std::string unreachable(int err) {
  return fmt::format("UNREACHABLE: {}", os_error_text(err));
}

// The topmost ancestor of a path: the root for an absolute path, the working folder
// for a relative one.
std::string topmost(const std::string& path) {
  return !path.empty() && path[0] == '/' ? "/" : ".";
}

}  // namespace

Outcome stat_failure(const std::string& path, int err, const MountTables& tables) {
  if (err == ENOENT) {
    struct stat st {};
    if (int e = stat_path(topmost(path), st); e != 0) return Outcome::error(unreachable(e));
    std::string parent = parent_part(path).value_or(std::string());
    if (parent.empty()) parent.push_back('.');  // a bare name lies in the working folder
    if (int e = stat_path(parent, st); e != 0) return Outcome::error(unreachable(e));
    // The folder exists, but it may be the empty mount point of a share that is not
    // mounted: the file is then out of reach, not gone.
    if (unmounted_share_of(path, tables)) return Outcome::error(unreachable(err));
    return Outcome::value();
  }
  if (means_unreachable(err)) return Outcome::error(unreachable(err));
  return Error::os(err);
}

Outcome file_stat(const Args& a, CommandContext&) {
  const std::string& path = a.text("path");
  struct stat st {};
  if (int err = stat_path(path, st); err != 0) return stat_failure(path, err);
  if (S_ISDIR(st.st_mode)) return Outcome::value();
  std::int64_t ms =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
  Json answer = Json::object();
  answer["mtime_ms"] = static_cast<double>(ms > 0 ? ms : 0);
  answer["size"] = static_cast<double>(st.st_size);
  return Outcome::value(std::move(answer));
}

}  // namespace penrik::files
