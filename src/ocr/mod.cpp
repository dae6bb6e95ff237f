/*
 * Turns a picture file or picture bytes into a recognition request and answers with its text or
 * error. Bytes are first written to a temporary file, after which both commands take the same
 * path: recognise_file finds the folder, and ocr_recognise reads, decodes and flattens the picture
 * on the calling thread before queueing the model work with use_engine. The answer may therefore
 * come from the calling thread, for an early failure, or from the engine's thread. Answer holds
 * the responder in state shared by its copies, so the first result is the one sent.
 */
#include "ocr/mod.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "lib/app_paths.h"
#include "lib/fd_io.h"
#include "ocr/decode.h"
#include "ocr/paddle.h"

namespace penrik::ocr {

namespace {

// Follows symbolic links; false for a folder, a FIFO or a path that can't be examined.
bool is_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<std::uint8_t>> read_whole(const std::string& path) {
  // Not blocking on open: a FIFO put where a picture was must not hold a worker.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Error::os(errno);
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // The size only saves reallocations. The loop below reads to the end, whatever size was
  // reported.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) bytes.reserve(st.st_size);
  std::uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Comes from a non-blocking source with nothing to give at the moment; what has been read so
    // far is returned instead of waiting.
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int e = errno;
      ::close(fd);
      return Error::os(e);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

// Creates each missing folder of `dir` closed to other users.
int make_private_dirs(const std::filesystem::path& dir) {
  std::filesystem::path at;
  for (const auto& part : dir) {
    at /= part;
    // Parents that are already there answer EEXIST and keep their own permissions; 0700 applies to
    // the folders made here.
    if (::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  }
  // EEXIST is also what a plain file of that name gives, so the end result is checked to be a
  // folder.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Answers a call once, whatever path its work takes.
class Answer {
 public:
  explicit Answer(dispatch::Responder respond)
      : respond_(std::make_shared<dispatch::Responder>(std::move(respond))) {}
  void operator()(Result<std::string> r) const {
    // The responder is emptied before it is called, so a later call through any copy finds nothing
    // and does nothing.
    if (auto once = std::exchange(*respond_, nullptr)) {
      once(r ? Outcome::value(Json(std::move(*r))) : Outcome::error(r.error().message));
    }
  }

 private:
  std::shared_ptr<dispatch::Responder> respond_;
};

void recognise_file(const CommandContext& ctx, const std::string& path, EngineDone done) {
  auto folder = ocr_dir(ctx);
  if (!folder) {
    done(Error{"OCR files not found"});
    return;
  }
  ocr_recognise(*folder, path, std::move(done));
}

// Runs the start of a request; a failure that escapes it ends the request alone.
template <class F>
void guarded(const Answer& answer, F&& work) {
  // Covers only what is thrown on the calling thread; what a work throws on the engine's thread is
  // caught there. If an answer has gone out already, the one given here is dropped.
  try {
    work();
  } catch (const std::exception& e) {
    answer(Error{fmt::format("OCR stopped unexpectedly: {}", e.what())});
  } catch (...) {
    answer(Error{"OCR stopped unexpectedly: unknown failure"});
  }
}

}  // namespace

void ocr_image(const Args& args, CommandContext& ctx, dispatch::Responder respond) {
  Answer answer(std::move(respond));
  const std::string path = args.text("path");
  if (!is_file(path)) {
    answer(Error{fmt::format("Image not found: {}", path)});
    return;
  }
  guarded(answer, [&] { recognise_file(ctx, path, answer); });
}

void ocr_image_data(const Args& args, CommandContext& ctx, dispatch::Responder respond) {
  Answer answer(std::move(respond));
  if (!args.has_bytes()) {
    answer(Error{"Expected the picture's bytes"});
    return;
  }
  const auto bytes = args.bytes();
  // Exactly 26,214,400 bytes are still accepted.
  if (bytes.size() > kMaxPictureBytes) {
    answer(Error{"This picture is too large to read (over 25 MB)"});
    return;
  }
  const std::string ext = picture_extension(bytes);
  if (ext.empty()) {
    answer(Error{"This picture's format can't be read"});
    return;
  }
  guarded(answer, [&] {
    auto file = write_temporary_picture(bytes, ext);
    if (!file) {
      answer(file.error());
      return;
    }
    try {
      // The callback deletes the file on success and on failure alike. It carries its own copy of
      // the path, as `file` is gone by the time the engine answers.
      recognise_file(ctx, *file, [answer, file = *file](Result<std::string> r) {
        ::unlink(file.c_str());
        answer(std::move(r));
      });
    } catch (...) {
      ::unlink(file->c_str());
      // Passed on so that `guarded` sends the error.
      throw;
    }
  });
}

std::optional<std::filesystem::path> ocr_dir(const CommandContext& ctx) {
  if (ctx.env.exe_dir.empty()) return std::nullopt;
  return ctx.env.exe_dir / "ocr";
}

bool ocr_files_present(const std::filesystem::path& folder) {
  for (const char* name : {kRuntimeFile, kDetectionFile, kRecognitionFile}) {
    if (!is_file(folder / name)) return false;
  }
  return true;
}

// The first byte selects the candidate and the whole signature must then match, so a file that
// merely starts with 'G' gives an empty string.
std::string picture_extension(std::span<const std::uint8_t> b) {
  auto is = [&](std::string_view sig, std::size_t at = 0) {
    // The length is tested first, so short input is a mismatch and nothing is read past its end:
    // "WEBP" at 8 needs 12 bytes.
    return b.size() >= at + sig.size() &&
           std::equal(sig.begin(), sig.end(), b.begin() + at,
                      [](char c, std::uint8_t v) { return static_cast<std::uint8_t>(c) == v; });
  };
  const std::size_t n = b.size();
  if (n >= 4) {
    switch (b[0]) {
      case 'G':
        return is("GIF8") ? "gif" : "";
      case 0x89:
        return is("\x89PNG") ? "png" : "";
      case 0xFF:
        return is("\xFF\xD8\xFF") ? "jpg" : "";
      case 'R':
        // RIFF is a container for other kinds of data too; bytes 8 to 11 tell whether it holds
        // WebP.
        if (n >= 12) return is("RIFF") && is("WEBP", 8) ? "webp" : "";
        return "";
      default:
        return is("BM") ? "bmp" : "";
    }
  }
  // Reached only with fewer than four bytes, as every case above returns.
  if (n == 3 && is("\xFF\xD8\xFF")) return "jpg";
  if (n >= 2 && is("BM")) return "bmp";
  return "";
}

// On success the file belongs to the caller, who must delete it; after a failed write it is
// removed here.
Result<std::string> write_temporary_picture(std::span<const std::uint8_t> bytes,
                                            const std::string& extension) {
  auto cache = paths::app_cache_dir();
  if (!cache) return Error{"No cache folder: neither XDG_CACHE_HOME nor HOME names a folder"};
  const auto dir = *cache / "ocr";
  if (int e = make_private_dirs(dir)) {
    return Error{fmt::format("Could not prepare the picture: {}", Error::os(e).message)};
  }
  // Two requests in one tick of the clock still get two names.
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which becomes 0 in the name.
  const auto ns =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  const std::string path =
      (dir / fmt::format("embedded-{}-{}-{}.{}", ::getpid(), ns, counter.fetch_add(1), extension))
          .string();
  // O_EXCL makes the open fail if the name exists, even as a symbolic link, so no other file is
  // overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return Error{fmt::format("Could not prepare the picture: {}", Error::os(errno).message)};
  const int e =
      write_all_fd(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // close comes first in the condition so that it runs even after a failed write. It can report a
  // write error of its own, but the earlier one is preferred.
  if (::close(fd) != 0 || e != 0) {
    const int code = e != 0 ? e : errno;
    ::unlink(path.c_str());
    return Error{fmt::format("Could not prepare the picture: {}", Error::os(code).message)};
  }
  return path;
}

void ocr_recognise(const std::filesystem::path& folder, const std::string& path, EngineDone done) {
  auto bytes = read_whole(path);
  if (!bytes) {
    done(Error{fmt::format("Could not open the image: {}", bytes.error().message)});
    return;
  }
  PictureFormat format = format_from_bytes(*bytes);
  // The extension is asked only when the bytes tell nothing, so a PNG named .jpg is decoded as
  // PNG.
  if (format == PictureFormat::Unknown) format = format_from_extension(path);
  auto decoded = decode_picture(*bytes, format);
  // The file's bytes are no longer needed and are freed before the flattened copy is made.
  bytes = std::vector<std::uint8_t>{};
  if (!decoded) {
    done(Error{fmt::format("Could not read the image: {}", decoded.error().message)});
    return;
  }
  // Shared, so that copying the work below doesn't copy the pixels.
  auto picture = std::make_shared<RgbImage>(
      flatten_over_white(decoded->width, decoded->height, decoded->rgba));
  // Freed before queueing: at the limit of 100 million pixels the RGBA data takes 400 MB, which
  // would otherwise be held while the request is being posted.
  decoded = RgbaPicture{};
  use_engine(
      folder,
      [picture](OcrModels& models, const CharacterList& characters) {
        return recognise_image(*picture, models, characters);
      },
      std::move(done));
}

// Looks only for the files and loads nothing, so a runtime that fails to start is still reported
// as installed. An absent installation is a plain value, not an error.
Outcome ocr_provider(const Args&, CommandContext& ctx) {
  auto folder = ocr_dir(ctx);
  return Outcome::value(folder && ocr_files_present(*folder) ? Json("paddle-onnx") : Json());
}

}  // namespace penrik::ocr
