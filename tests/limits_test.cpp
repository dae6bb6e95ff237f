// Every size cap the program states holds at the cap and one byte or unit past it,
// and the memory it takes stays bounded by the cap: each case runs in a child
// process whose peak resident size (from wait4's rusage) is compared with the size
// this process had when it forked.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backup/sealed_file.h"
#include "backup/sink.h"
#include "crypto/envelope.h"
#include "lib/file_read.h"
#include "ocr/decode.h"
#include "ocr/mod.h"
#include "support/dispatch.h"
#include "support/files_scratch.h"
#include "web/fetch.h"

namespace penrik {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

struct ChildRun {
  std::string answer;   // what the case answered (an error's text, or a summary)
  std::size_t grew = 0;  // peak resident size above this process's size at the fork
};

// Runs `work` in a forked child and answers its text and how far its peak memory grew.
ChildRun in_child(const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {"(no pipe)"};
  const std::size_t base = resident_bytes();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = work();
    std::size_t at = 0;
    while (at < out.size()) {
      const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRun run;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) run.answer.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status)) run.answer = "(the case crashed) " + run.answer;
  const std::size_t peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  run.grew = peak > base ? peak - base : 0;
  return run;
}

std::string text_of(const Result<std::string>& r) {
  return r ? fmt::format("read {} bytes", r->size()) : r.error().message;
}

// A file of this size that takes no disk space.
void sparse_file(const fs::path& p, std::size_t size) {
  std::ofstream(p).close();
  fs::resize_file(p, size);
}

// --- text -----------------------------------------------------------------------------

TEST(Limits, TextReadsUpToTheCapAndRefusesOneBytePastBeforeReading) {
  ScratchDir dir;
  const fs::path at = dir / "at-cap.md", past = dir / "past-cap.md";
  sparse_file(at, kMaxTextBytes);
  sparse_file(past, kMaxTextBytes + 1);

  auto whole = in_child([&] { return text_of(read_file(at.string())); });
  EXPECT_EQ(whole.answer, fmt::format("read {} bytes", kMaxTextBytes));
  EXPECT_LE(whole.grew, kMaxTextBytes + 32 * kMiB);

  // Through the command a document, a note or a session is opened with.
  auto refused = in_child([&] {
    testing::CommandHarness h;
    return testing::rejection(h.call("read_text_file", Json{{"path", past.string()}}));
  });
  EXPECT_EQ(refused.answer, "File too large to open as text: " + past.string());
  EXPECT_LE(refused.grew, 32 * kMiB);
}

// --- pictures -------------------------------------------------------------------------

void put_be32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void put_le32(std::string& out, std::uint32_t v) {
  for (int s = 0; s <= 24; s += 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void put_le16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void png_chunk(std::string& out, std::string_view type, std::string_view data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type);
  body += data;
  out += body;
  put_be32(out, crc32(body));
}

// A PNG that declares its size and then ends inside its pixel data.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
  std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  png_chunk(png, "IHDR", ihdr);
  png_chunk(png, "IDAT", std::string("\x78\x9c", 2));
  png_chunk(png, "IEND", "");
  return png;
}

// A BMP's headers only: 24 bits a pixel, bottom-up rows.
std::string bmp_header_only(std::uint32_t w, std::uint32_t h) {
  std::string bmp = "BM";
  put_le32(bmp, 54);
  put_le32(bmp, 0);
  put_le32(bmp, 54);
  put_le32(bmp, 40);
  put_le32(bmp, w);
  put_le32(bmp, h);
  put_le16(bmp, 1);
  put_le16(bmp, 24);
  for (int i = 0; i < 6; ++i) put_le32(bmp, 0);
  return bmp;
}

std::string decode_answer(const std::string& bytes, ocr::PictureFormat format) {
  auto r = ocr::decode_picture(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), format);
  return r ? fmt::format("decoded {} x {}", r->width, r->height) : r.error().message;
}

// 100 megapixels exactly is let through to the decoder, whose pixel buffer is then
// the bound; one pixel more is refused from the header, before any pixel memory.
// The formats with 16-bit sizes (and PNG, whose reader takes widths up to a million)
// cannot spell 100,000,001 = 17 x 5,882,353: a BMP does.
TEST(Limits, PicturePixelsAreCappedAtOneHundredMegapixels) {
  const std::size_t cap = ocr::kMaxPicturePixels;
  auto at = in_child([] {
    return decode_answer(png_header_only(10000, 10000), ocr::PictureFormat::Png);
  });
  EXPECT_EQ(at.answer.find("megapixels"), std::string::npos) << at.answer;
  EXPECT_EQ(at.answer.find("decoded"), std::string::npos) << at.answer;  // the data ends early
  EXPECT_LE(at.grew, cap * 4 + 32 * kMiB);

  struct Case {
    std::string bytes;
    ocr::PictureFormat format;
    std::string answer;
  } cases[] = {
      {bmp_header_only(5882353, 17), ocr::PictureFormat::Bmp,
       "the picture is 5882353 × 17 pixels, more than 100 megapixels"},
      {png_header_only(10000, 10001), ocr::PictureFormat::Png,
       "the picture is 10000 × 10001 pixels, more than 100 megapixels"},
  };
  for (const auto& c : cases) {
    auto past = in_child([&] { return decode_answer(c.bytes, c.format); });
    EXPECT_EQ(past.answer, c.answer);
    EXPECT_LE(past.grew, 16 * kMiB) << c.answer;
  }
}

// The bytes handed to text recognition: 25 MiB at most.
TEST(Limits, RecognitionTakesPicturesUpTo25MiB) {
  struct Case {
    std::size_t size;
    std::string answer;
  } cases[] = {
      {ocr::kMaxPictureBytes, "This picture's format can't be read"},
      {ocr::kMaxPictureBytes + 1, "This picture is too large to read (over 25 MB)"},
  };
  for (const auto& c : cases) {
    auto run = in_child([&] {
      testing::CommandHarness h;
      return testing::rejection(h.call("ocr_image_data", Bytes(c.size, 0x20)));
    });
    EXPECT_EQ(run.answer, c.answer) << c.size;
    // The body itself, and at most one copy of it.
    EXPECT_LE(run.grew, 2 * c.size + 32 * kMiB) << c.size;
  }
}

// --- web requests ---------------------------------------------------------------------

// Serves `size` bytes at "/{size}", with no length announced, so only counting them
// can stop the transfer.
class StreamServer {
 public:
  StreamServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          request.append(buf, static_cast<std::size_t>(n));
        }
        const auto sp = request.find(' ');
        std::size_t size = sp == std::string::npos ? 0 : std::stoull(request.substr(sp + 2));
        send_all(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const std::string block(kMiB, 'w');
        while (size > 0) {
          const std::size_t n = std::min(size, block.size());
          if (!send_all(c, std::string_view(block).substr(0, n))) break;
          size -= n;
        }
        ::close(c);
      }
    });
  }
  ~StreamServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(std::size_t size) const {
    return fmt::format("http://127.0.0.1:{}/{}", port_, size);
  }

 private:
  static bool send_all(int c, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(Limits, WebResponseBodiesStopAtTheirCap) {
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  StreamServer server;
  const web::FetchLimits limits;  // the page's own requests, as they are
  const std::size_t cap = limits.max_body_bytes;
  struct Case {
    std::size_t size;
    std::string answer;
  } cases[] = {
      {cap, fmt::format("body of {} bytes", cap)},
      {cap + 1, fmt::format("Response too large: more than {} MiB", cap / kMiB)},
  };
  for (const auto& c : cases) {
    auto run = in_child([&] {
      web::FetchRequest r;
      r.url = server.url(c.size);
      auto got = web::fetch(r, [](std::string_view) { return true; }, limits);
      return got.ok() ? fmt::format("body of {} bytes", got.response->body.size()) : got.error;
    });
    EXPECT_EQ(run.answer, c.answer) << c.size;
    // The body grows by doubling, so its old and new buffers meet once.
    EXPECT_LE(run.grew, 2 * cap + 32 * kMiB) << c.size;
  }
}

// --- sealed backups -------------------------------------------------------------------

class StringSink : public backup::Sink {
 public:
  Result<void> write(std::string_view b) override {
    out.append(b);
    return {};
  }
  std::string out;
};

// A sealed backup's preamble with these numbers, then one piece that cannot open.
std::string sealed_with(std::uint64_t iterations, std::uint64_t chunk) {
  backup::LockHeader h;
  h.iterations = static_cast<std::uint32_t>(std::min<std::uint64_t>(iterations, 0xFFFFFFFFu));
  h.salt = "AAAAAAAAAAAAAAAAAAAAAA==";
  h.nonce = "AAAAAAAAAA==";
  h.chunk = chunk;
  const std::string header = backup::lock_header_json(h);
  std::string file(backup::kMagic);
  file.push_back('\x01');
  put_le32(file, static_cast<std::uint32_t>(header.size()));
  file += header;
  file += std::string(64, 'z');
  return file;
}

std::string unseal_answer(const std::string& file) {
  int fds[2];
  if (::pipe(fds) != 0) return "(no pipe)";
  std::thread feed([&] {
    std::size_t at = 0;
    while (at < file.size()) {
      const ssize_t n = ::write(fds[1], file.data() + at, file.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  StringSink sink;
  auto r = backup::unseal_backup(fds[0], "pw", sink);
  feed.join();
  ::close(fds[0]);
  return r ? "opened" : r.error().message;
}

// The key derivation's count and the piece size are read from the file: at their
// caps the reader goes on (and finds the piece altered), one past them the file is
// damaged before any key is made or any piece buffer taken.
TEST(Limits, SealedBackupIterationsAndPieceSizeAreCapped) {
  const std::string altered(backup::kAltered), damaged(backup::kDamaged);
  struct Case {
    std::uint64_t iterations, chunk;
    std::string answer;
    std::size_t bound;
  } cases[] = {
      {crypto::kMaxIterations, backup::kMinChunk, altered, 16 * kMiB},
      {crypto::kMaxIterations + 1, backup::kMinChunk, damaged, 16 * kMiB},
      {1, backup::kMaxChunk, altered, backup::kMaxChunk + 32 * kMiB},
      {1, backup::kMaxChunk + 1, damaged, 16 * kMiB},
  };
  for (const auto& c : cases) {
    auto run = in_child([&] { return unseal_answer(sealed_with(c.iterations, c.chunk)); });
    EXPECT_EQ(run.answer, c.answer) << c.iterations << " " << c.chunk;
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer, the key derivation's many small blocks sit in its
    // quarantine after they are freed, so the peak says nothing about our buffers.
    EXPECT_LE(run.grew, c.bound) << c.iterations << " " << c.chunk;
#endif
  }
}

}  // namespace
}  // namespace penrik
