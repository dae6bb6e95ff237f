#include "platform/gio/block_stream.h"

#include <gio/gio.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/files_scratch.h"
#include "support/main_loop.h"

namespace penrik::platform {
namespace {

using testing::pump_until;

std::string bytes_of(gsize size) {
  std::string out(size, '\0');
  for (gsize i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return out;
}

// A file holding `content` in a scratch folder of its own, opened for reading.
struct TempFile {
  testing::ScratchDir dir;
  explicit TempFile(const std::string& content) { testing::put_file(dir / "body", content); }
  GInputStream* open() const {
    GFile* file = g_file_new_for_path(dir.str("body").c_str());
    GInputStream* in = G_INPUT_STREAM(g_file_read(file, nullptr, nullptr));
    g_object_unref(file);
    return in;
  }
};

struct Read {
  gssize n = 0;
  GError* error = nullptr;
  bool done = false;
};

void read_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Read*>(data);
  r->n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &r->error);
  r->done = true;
}

// One asynchronous read of up to `count` bytes, run to its answer.
Read read_once(GInputStream* in, std::vector<char>& buffer, gsize count,
               GCancellable* cancellable = nullptr) {
  Read r;
  buffer.resize(count);
  g_input_stream_read_async(in, buffer.data(), count, G_PRIORITY_DEFAULT, cancellable, read_done,
                            &r);
  EXPECT_FALSE(r.done) << "answered from inside the call";
  while (!r.done) g_main_context_iteration(nullptr, TRUE);
  return r;
}

// Everything the stream gives through asynchronous reads of `count` bytes, checking that
// no read answers more than `piece`; the error that ended it, if any.
std::string read_all(GInputStream* in, gsize count, gsize piece, GError** error) {
  std::string out;
  std::vector<char> buffer;
  for (;;) {
    Read r = read_once(in, buffer, count);
    if (r.error != nullptr) {
      *error = r.error;
      return out;
    }
    if (r.n == 0) return out;
    EXPECT_LE(static_cast<gsize>(r.n), std::min(count, piece));
    out.append(buffer.data(), r.n);
  }
}

TEST(BlockStream, ReadsGiveExactlyTheFilesBytes) {
  struct Case {
    gsize size, block, piece, count;
  };
  for (Case c : {
           Case{0, 256, 64, 128},            // an empty file
           Case{100, 256, 64, 128},          // smaller than a block
           Case{1024, 256, 64, 128},         // whole blocks
           Case{1000, 256, 64, 128},         // a part block at the end
           Case{1000, 256, 100, 128},        // pieces that do not divide a block
           Case{1000, 64, 256, 512},         // a piece larger than the block
           Case{1000, 256, 64, 10},          // reads smaller than a piece
           Case{777, 1, 5, 3},               // one byte a block
           Case{300000, 65536, 3840, 8192},  // the scheme's shape
       }) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " block " << c.block << " piece "
                                    << c.piece << " count " << c.count);
    std::string content = bytes_of(c.size);
    TempFile file(content);
    GInputStream* base = file.open();
    GInputStream* in = block_stream_new(base, c.block, c.piece);
    GError* error = nullptr;
    EXPECT_EQ(read_all(in, c.count, c.piece, &error), content);
    EXPECT_EQ(error, nullptr);
    // Blocking reads give the same bytes.
    GInputStream* again = block_stream_new(file.open(), c.block, c.piece);
    std::string out(c.size + 10, '\0');
    gsize got = 0;
    EXPECT_TRUE(g_input_stream_read_all(again, out.data(), out.size(), &got, nullptr, nullptr));
    EXPECT_EQ(out.substr(0, got), content);
    EXPECT_TRUE(g_input_stream_close(in, nullptr, nullptr));
    EXPECT_TRUE(g_input_stream_is_closed(base));
    g_object_unref(again);
    g_object_unref(in);
    g_object_unref(base);
  }
}

TEST(BlockStream, AFailureMidReadIsReportedAfterTheBytesBeforeIt) {
  // A gzip stream cut in half: its decoder gives the first part, then fails.
  std::string content(200000, '\0');
  for (gsize i = 0; i < content.size(); ++i) content[i] = static_cast<char>("penrik "[i % 7] + i / 5000);
  GConverter* gzip = G_CONVERTER(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1));
  GInputStream* plain = g_memory_input_stream_new_from_data(content.data(), content.size(), nullptr);
  GInputStream* zipped = g_converter_input_stream_new(plain, gzip);
  std::string packed(content.size() * 2, '\0');
  gsize packed_size = 0;
  ASSERT_TRUE(g_input_stream_read_all(zipped, packed.data(), packed.size(), &packed_size, nullptr,
                                      nullptr));
  packed.resize(packed_size / 2);
  GConverter* gunzip = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP));
  GInputStream* cut = g_memory_input_stream_new_from_data(packed.data(), packed.size(), nullptr);
  GInputStream* base = g_converter_input_stream_new(cut, gunzip);
  GInputStream* in = block_stream_new(base, 4096, 1000);

  GError* error = nullptr;
  std::string got = read_all(in, 8192, 1000, &error);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->domain, G_IO_ERROR);
  g_error_free(error);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), content.size());
  EXPECT_EQ(got, content.substr(0, got.size()));
  for (auto* o : {G_OBJECT(in), G_OBJECT(base), G_OBJECT(cut), G_OBJECT(gunzip), G_OBJECT(zipped),
                  G_OBJECT(plain), G_OBJECT(gzip)}) {
    g_object_unref(o);
  }
}

TEST(BlockStream, ACancelledReadEndsWithCancelled) {
  std::string content = bytes_of(5000);
  TempFile file(content);
  std::vector<char> buffer;
  // Cancelled before the block is read, and with bytes already in the block.
  for (bool first_read : {true, false}) {
    SCOPED_TRACE(first_read ? "before the block" : "from the block");
    GInputStream* base = file.open();
    GInputStream* in = block_stream_new(base, 4096, 512);
    if (!first_read) {
      ASSERT_EQ(read_once(in, buffer, 512).n, 512);
    }
    GCancellable* cancellable = g_cancellable_new();
    g_cancellable_cancel(cancellable);
    Read r = read_once(in, buffer, 512, cancellable);
    ASSERT_NE(r.error, nullptr);
    EXPECT_TRUE(g_error_matches(r.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
    g_error_free(r.error);
    // The stream goes on from where it was.
    GError* error = nullptr;
    std::string rest = read_all(in, 512, 512, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(rest, content.substr(first_read ? 0 : 512));
    g_object_unref(cancellable);
    g_object_unref(in);
    g_object_unref(base);
  }
}

// A picture whose bytes come slowly (a dead network mount, a slow disk) is waited
// for on a worker thread: the main loop the window runs on keeps turning meanwhile,
// and the bytes are answered when they come.
TEST(BlockStream, TheMainLoopRunsWhileAReadWaitsOnItsSource) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  GInputStream* base = g_unix_input_stream_new(fds[0], TRUE);
  GInputStream* in = block_stream_new(base, 4096, 512);
  int ticks = 0;
  guint tick = g_timeout_add(
      5,
      [](gpointer n) -> gboolean {
        ++*static_cast<int*>(n);
        return G_SOURCE_CONTINUE;
      },
      &ticks);
  std::thread slow_source([w = fds[1]] {
    g_usleep(300 * 1000);
    (void)!::write(w, "picture", 7);
    ::close(w);
  });
  std::vector<char> buffer(512);
  Read r;
  g_input_stream_read_async(in, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, nullptr,
                            read_done, &r);
  const int ticks_at_call = ticks;
  const bool answered = pump_until([&] { return r.done; });
  slow_source.join();
  ASSERT_TRUE(answered);
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(std::string(buffer.data(), r.n), "picture");
  // The call returned at once and the loop ran through the wait (about 60 ticks).
  EXPECT_EQ(ticks_at_call, 0);
  EXPECT_GE(ticks, 10);
  g_source_remove(tick);
  g_object_unref(in);
  g_object_unref(base);
}

TEST(BlockStream, AReadWaitingOnASlowSourceCanBeCancelled) {
  // A pipe nobody writes to: the block's read waits until it is cancelled.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  GInputStream* base = g_unix_input_stream_new(fds[0], TRUE);
  GInputStream* in = block_stream_new(base, 4096, 512);
  GCancellable* cancellable = g_cancellable_new();
  std::vector<char> buffer(512);
  Read r;
  g_input_stream_read_async(in, buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable,
                            read_done, &r);
  // A second read while the first waits is refused, and leaves the first alone.
  std::vector<char> other(512);
  GError* pending = nullptr;
  EXPECT_EQ(g_input_stream_read(in, other.data(), other.size(), nullptr, &pending), -1);
  EXPECT_TRUE(g_error_matches(pending, G_IO_ERROR, G_IO_ERROR_PENDING));
  g_clear_error(&pending);
  for (int i = 0; i < 20; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  EXPECT_FALSE(r.done);
  g_cancellable_cancel(cancellable);
  ASSERT_TRUE(pump_until([&] { return r.done; }));
  ASSERT_NE(r.error, nullptr);
  EXPECT_TRUE(g_error_matches(r.error, G_IO_ERROR, G_IO_ERROR_CANCELLED));
  g_error_free(r.error);
  EXPECT_TRUE(g_input_stream_close(in, nullptr, nullptr));
  close(fds[1]);
  g_object_unref(cancellable);
  g_object_unref(in);
  g_object_unref(base);
}

}  // namespace
}  // namespace penrik::platform
