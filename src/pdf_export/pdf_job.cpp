#include "pdf_export/pdf_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "files/private_temp.h"
#include "lib/fd_io.h"
#include "lib/file_helpers.h"
#include "lib/unique_id.h"
#include "lib/write_point.h"

namespace penrik::pdf_export {

namespace {

std::atomic<std::uint64_t> g_export_counter{0};

// Picks the name for a new private file: `stem`, a unique part, `suffix`.
std::string private_name(const std::string& dir, const std::string& stem, const std::string& suffix) {
  return fmt::format("{}/{}-{}{}", dir, stem, new_unique_id(), suffix);
}

// Where the file system has no unnamed files: the unique name is created
// exclusively and filled in place.
Result<std::string> create_named(const std::string& dir, const std::string& stem,
                                 const std::string& suffix, const PageWriter& fill) {
  std::string path = fmt::format("{}/{}-XXXXXX{}", dir, stem, suffix);
  Fd fd(::mkostemps(path.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (!fd) return Error::os(errno);
  int err = fill(fd.fd);
  if (::close(fd.release()) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) {
    ::unlink(path.c_str());
    return Error::os(err);
  }
  return path;
}

// A new file of the private folder (0600) under a unique name that begins with
// `stem`, holding what `fill` writes. It is written unnamed and given its name only
// once whole, so that a crash meanwhile leaves no part of it behind.
Result<std::string> create_private_file(const std::string& stem, const char* suffix,
                                        const PageWriter& fill) {
  int err = 0;
  auto dir = files::private_temp_dir(err);
  if (!dir) return Error::os(err);
  write_point();
  Fd fd(::open(dir->c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!fd) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return create_named(*dir, stem, suffix, fill);
    return Error::os(errno);
  }
  if (int failed = fill(fd.fd); failed != 0) return Error::os(failed);
  const std::string self = fmt::format("/proc/self/fd/{}", fd.fd);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string path = private_name(*dir, stem, suffix);
    write_point();
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return path;
    if (errno != EEXIST) break;
  }
  // No /proc to name the file by: the named way, from the start.
  if (errno == ENOENT) return create_named(*dir, stem, suffix, fill);
  return Error::os(errno);
}

void remove_quietly(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

// The largest PDF moved onto the chosen path.
constexpr std::size_t kMaxPdfBytes = std::size_t{4} << 30;
// The bytes of the PDF copied at a time.
constexpr std::size_t kCopyBytes = std::size_t{1} << 20;

// The printer's file copied onto the chosen path by the atomic write's rules, a
// piece at a time.
Result<void> move_pdf(const std::string& from, const std::string& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return Error::os(errno);
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return Error::os(errno);
  if (st.st_size == 0) return Error{"The printer wrote an empty PDF."};
  if (static_cast<std::uint64_t>(st.st_size) > kMaxPdfBytes) return Error::os(EFBIG);
  std::string piece(kCopyBytes, '\0');
  return write_file_atomic(to, [&](int out) {
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(in.fd, piece.data(), piece.size(), at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return 0;
      if (int err = write_all_fd(out, std::string_view(piece.data(), static_cast<std::size_t>(n))); err != 0) {
        return err;
      }
      at += n;
    }
  });
}

}  // namespace

std::uint64_t next_export_number() {
  return g_export_counter.fetch_add(1);
}

std::optional<std::string> file_url(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::string url = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += fmt::format("%{:02X}", c);
    }
  }
  return url;
}

Result<void> start_pdf_export(platform::Platform& platform, std::string_view html,
                              const std::string& output_path,
                              std::optional<std::string> export_id) {
  return start_pdf_export(platform, [html](int fd) { return write_all_fd(fd, html); }, output_path,
                          std::move(export_id));
}

Result<void> start_pdf_export(platform::Platform& platform, const PageWriter& write_page,
                              const std::string& output_path,
                              std::optional<std::string> export_id) {
  const std::uint64_t n = next_export_number();
  // GTK would write a file of its own choosing for an empty or relative path.
  if (output_path.empty()) return Error{"No file was chosen for the PDF."};
  if (output_path[0] != '/') {
    return Error{fmt::format("The PDF path must be absolute: {}", output_path)};
  }
  auto page = create_private_file(fmt::format("penrik-export-{}", n), ".html", write_page);
  if (!page) return page.error();
  auto pdf = create_private_file(fmt::format("penrik-export-{}", n), ".pdf", [](int) { return 0; });
  if (!pdf) {
    remove_quietly(*page);
    return pdf.error();
  }
  auto url = file_url(*page);
  if (!url) {
    remove_quietly(*page);
    remove_quietly(*pdf);
    return Error{"Bad temp path"};
  }
  auto job = std::make_shared<PdfExportJob>();
  job->platform = &platform;
  job->label = fmt::format("pdf-export-{}", n);
  job->output_path = output_path;
  job->temp_path = *page;
  job->pdf_temp = *pdf;
  job->export_id = std::move(export_id);
  auto failed = platform.open_print_window(
      job->label, *url, kWindowTitle,
      [job](platform::Platform::PageLoad kind) { pdf_window_page_load(job, kind); });
  if (failed) {
    remove_quietly(job->temp_path);
    remove_quietly(job->pdf_temp);
    return Error{*failed};
  }
  return {};
}

void pdf_window_page_load(const std::shared_ptr<PdfExportJob>& job,
                          platform::Platform::PageLoad kind) {
  if (kind != platform::Platform::PageLoad::Finished) return;
  if (job->started.exchange(true)) return;
  auto refused = job->platform->print_window_to_pdf(
      job->label, job->pdf_temp,
      [job](std::optional<std::string> error) { finish_pdf_export(job, std::move(error)); });
  if (refused) finish_pdf_export(job, std::move(refused));
}

void finish_pdf_export(const std::shared_ptr<PdfExportJob>& job, std::optional<std::string> error) {
  if (job->finished.exchange(true)) return;
  if (!error) {
    if (auto moved = move_pdf(job->pdf_temp, job->output_path); !moved) error = moved.error().message;
  }
  remove_quietly(job->temp_path);
  remove_quietly(job->pdf_temp);
  job->platform->close_print_window(job->label);
  Json payload = Json::object();
  payload["ok"] = !error.has_value();
  if (error) payload["error"] = *error;
  if (job->export_id) payload["exportId"] = *job->export_id;
  job->platform->emit(kDoneEvent, payload);
  // The page and the PDF passed through large buffers; hand their room back to the
  // system rather than keep it in the allocator's free lists.
  ::malloc_trim(0);
}

}  // namespace penrik::pdf_export
