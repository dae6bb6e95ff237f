// Putting bytes on disk for the page: pictures copied or pasted into a note's folder
// under a free name, and files the user chose a path for.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "files/base64.h"
#include "files/bodies.h"
#include "files/fs_ops.h"
#include "files/names.h"
#include "lib/file_helpers.h"
#include "lib/json.h"
#include "lib/text.h"

namespace penrik::files {

std::string slug_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!text::is_char_boundary(text, i)) continue;  // the rest of a character already replaced
    auto c = static_cast<unsigned char>(text[i]);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '-');
  }
  return out;
}

namespace {

std::string_view strip_dashes(std::string_view s) {
  while (!s.empty() && s.front() == '-') s.remove_prefix(1);
  while (!s.empty() && s.back() == '-') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string slug_name_parts(std::string_view ext) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = ext.find('.', start);
    std::string_view piece = ext.substr(start, dot == std::string_view::npos ? dot : dot - start);
    std::string slug = slug_file_name(piece);
    std::string_view kept = strip_dashes(slug);
    if (!kept.empty()) {
      if (!out.empty()) out.push_back('.');
      out.append(kept);
    }
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

namespace {

// Creates the first free name that `name_for(n)` gives for n = 0, 1, 2, ..., whole
// (see create_file_whole), so two calls at once never pick the same file and an
// interrupted save leaves no empty picture. Answers the name, or the errno.
int create_free_name(const std::string& dir, const std::function<std::string(unsigned)>& name_for,
                     const std::function<int(int)>& fill, unsigned mode, std::string& name) {
  for (unsigned n = 0;; ++n) {
    name = name_for(n);
    const std::string path = join(dir, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    auto made = create_file_whole(path, fill, mode);
    if (made) return 0;
    if (made.error().os_code != EEXIST) return made.error().os_code;
  }
}

int copy_fd(int from, int to) {
  for (;;) {
    ssize_t n = ::sendfile(to, from, nullptr, 1 << 30);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    break;
  }
  // Files sendfile cannot take are copied the plain way.
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (int err = write_all_fd(to, std::string_view(buf, static_cast<std::size_t>(n))); err != 0) {
      return err;
    }
  }
}

}  // namespace

Outcome copy_file_into(const Args& a, CommandContext&) {
  const std::string& src = a.text("src");
  const std::string& dest_dir = a.text("destDir");
  struct stat st {};
  if (stat_path(src, st) != 0 || !S_ISREG(st.st_mode)) {
    return Outcome::error(fmt::format("Not a file: {}", src));
  }
  if (int err = create_dirs(dest_dir); err != 0) return Error::os(err);

  auto last = last_name(src);
  std::string name = last && text::is_valid_utf8(*last) ? std::string(*last) : "image";
  for (char& c : name) {
    if (c == ' ') c = '-';
  }
  NameParts parts = split_name(name);
  const std::string stem = parts.stem.empty() ? std::string("image") : std::string(parts.stem);
  const std::string ext(parts.ext);
  const bool has_ext = parts.has_ext;

  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error::os(errno);
  std::string chosen;
  int err = create_free_name(
      dest_dir,
      [&](unsigned n) {
        if (n == 0) return name;
        return has_ext ? fmt::format("{}-{}.{}", stem, n, ext) : fmt::format("{}-{}", stem, n);
      },
      [&](int out) {
        ::fchmod(out, st.st_mode & 0777);  // the copy keeps the source's permissions
        if (::lseek(in, 0, SEEK_SET) != 0) return errno;
        return copy_fd(in, out);
      },
      st.st_mode & 0777, chosen);
  ::close(in);
  if (err != 0) return Error::os(err);
  return Outcome::value(chosen);
}

Outcome save_image_bytes(const Args& a, CommandContext&) {
  auto decoded = base64_decode(a.text("dataBase64"));
  if (auto* fault = std::get_if<Base64Fault>(&decoded)) {
    return Outcome::error(fmt::format("Bad image data: {}", fault->description));
  }
  const std::string& bytes = std::get<std::string>(decoded);
  const std::string& dest_dir = a.text("destDir");
  if (int err = create_dirs(dest_dir); err != 0) return Error::os(err);

  std::string stem(strip_dashes(slug_file_name(a.text("stem"))));
  if (stem.empty()) stem = "pasted";
  std::string ext = slug_name_parts(a.text("ext"));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ext.empty()) ext = "png";

  std::string chosen;
  int err = create_free_name(
      dest_dir,
      [&](unsigned n) {
        return n == 0 ? fmt::format("{}.{}", stem, ext) : fmt::format("{}-{}.{}", stem, n, ext);
      },
      [&](int out) { return write_all_fd(out, bytes); }, 0666, chosen);
  if (err != 0) return Error::os(err);
  return Outcome::value(chosen);
}

namespace {

// Writes decoded bytes to a path the user chose; the folder must exist. The write
// replaces an earlier file whole, never leaving it torn.
Outcome write_decoded(const Args& a, std::string& path_out) {
  auto decoded = base64_decode(a.text("dataBase64"));
  if (auto* fault = std::get_if<Base64Fault>(&decoded)) {
    return Outcome::error(fmt::format("Bad data: {}", fault->description));
  }
  path_out = a.text("path");
  if (auto err = write_file_atomic(path_out, std::get<std::string>(decoded)); !err) {
    return Outcome::error(err.error().message);
  }
  return Outcome::value();
}

// The mark a browser leaves on downloads: zone 3, the internet. Kept in the
// extended attribute under which Samba stores the same NTFS stream, so it travels
// with the file to the systems that read it.
constexpr char kZoneAttribute[] = "user.DosStream.Zone.Identifier:$DATA";
constexpr std::string_view kInternetZone = "[ZoneTransfer]\r\nZoneId=3\r\n";

// The bytes form of write_binary_file: one line of JSON naming the "path", then the
// file's bytes as they are, so that a large file crosses without base64.
Outcome write_sent_bytes(std::span<const std::uint8_t> bytes) {
  auto split = dispatch::split_head_line(bytes, "The file");
  if (!split) return Outcome::error(split.error().message);
  auto path = split->head.find("path");
  if (path == split->head.end() || !path->is_string()) return Outcome::error("The file's header names no path.");
  if (auto err = write_file_atomic(path->get<std::string>(), split->rest); !err) {
    return Outcome::error(err.error().message);
  }
  return Outcome::value();
}

}  // namespace

Outcome write_binary_file(const Args& a, CommandContext&) {
  if (a.has_bytes()) return write_sent_bytes(a.bytes());
  std::string path;
  return write_decoded(a, path);
}

Outcome save_downloaded_file(const Args& a, CommandContext&) {
  std::string path;
  Outcome written = write_decoded(a, path);
  if (!written.ok()) return written;
  // A file system without extended attributes simply goes without the mark.
  ::setxattr(path.c_str(), kZoneAttribute, kInternetZone.data(), kInternetZone.size(), 0);
  return written;
}

}  // namespace penrik::files
