// The recognition commands through the dispatcher: availability, the checks of
// paths and bytes, the temporary picture, and reading with the stand-in models.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "ocr/engine_folder.h"
#include "ocr/mod.h"
#include "support/dispatch.h"

namespace penrik::ocr {
namespace {

namespace fs = std::filesystem;
using penrik::testing::CommandHarness;
using penrik::testing::put_file;
using penrik::testing::ScratchDir;
using testing::EngineFolder;

// Sends commands through a CommandHarness and flattens each Outcome to one string, so success,
// null and refusal are compared in the same way. A test points exe_dir at a scratch folder, and
// the commands look for an "ocr" folder beneath it. Tests that write temporary pictures first
// redirect the cache through an environment variable, which is state of the whole process.
// EngineFolder supplies a working engine where a picture must really be read; the other tests stop
// at a check before that point.
fs::path pictures() {
  return fs::path(PENRIK_BUILD_DIR) / "ocr-test-pictures";
}

std::string answer(const Outcome& o) {
  // A failure gets a prefix so that it can't pass for recognised text. Null is tested before the
  // string is taken, since it holds none.
  if (!o.ok()) return "error: " + o.message();
  return o.json().is_null() ? "null" : o.json().get<std::string>();
}

// Copies by length, so zero bytes inside a picture read from disk are kept.
Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Each test keeps its temporary pictures in a cache folder of its own.
struct CacheFolder {
  ScratchDir dir;
  // The 1 replaces a value that is already set. Declare the folder before the first command that
  // writes a picture.
  CacheFolder() { ::setenv("XDG_CACHE_HOME", dir.str().c_str(), 1); }
  fs::path ocr() const { return dir / "com.brackenfieldco.penrik" / "ocr"; }
};

TEST(OcrCommands, OffersRecognitionOnlyWithAllThreeFiles) {
  CommandHarness h;
  EXPECT_EQ(answer(h.call("ocr_provider")), "null");  // no resource folder
  ScratchDir root;
  h.ctx.env.exe_dir = root.path();
  EXPECT_EQ(answer(h.call("ocr_provider")), "null");  // no "ocr" folder
  // One letter is enough content here: the answer depends on the files being present, and nothing
  // is loaded.
  for (const char* f : {"libonnxruntime.so", "rec-th.onnx"}) put_file(root / "ocr" / f, "x");
  // The other two files are in place, so a bare check that the name exists would wrongly offer
  // recognition.
  fs::create_directories(root / "ocr" / "det.onnx");
  EXPECT_EQ(answer(h.call("ocr_provider")), "null");  // det.onnx is a folder
  fs::remove(root / "ocr" / "det.onnx");
  put_file(root / "ocr" / "det.onnx", "damaged");
  EXPECT_EQ(answer(h.call("ocr_provider")), "paddle-onnx");  // present, damage shows later
  fs::remove(root / "ocr" / "rec-th.onnx");
  EXPECT_EQ(answer(h.call("ocr_provider")), "null");  // asked afresh
}

TEST(OcrCommands, ReadsOnlyRegularFiles) {
  CommandHarness h;
  ScratchDir d;
  // There are no engine files in this folder, so the picture errors below come from checks made
  // before the engine is needed.
  h.ctx.env.exe_dir = d.path();
  ::mkfifo((d / "pipe.png").c_str(), 0600);
  fs::create_directories(d / "folder.png");
  // Opening a pipe for reading normally blocks until a writer appears, so the kind of file has to
  // be known before it is opened.
  for (const char* name : {"pipe.png", "folder.png", "missing.png"}) {
    const std::string path = d.str(name);
    EXPECT_EQ(answer(h.call("ocr_image", Json{{"path", path}})), "error: Image not found: " + path);
  }
  // A regular file passes the first check and fails in the decoder. Only the start of the message
  // is compared; rfind with position 0 matches nowhere else.
  put_file(d / "note.png", "not a picture");
  EXPECT_EQ(answer(h.call("ocr_image", Json{{"path", d.str("note.png")}}))
                .rfind("error: Could not read the image: ", 0),
            0u);
  // The same file now gets another error, which shows that the program folder is looked up before
  // the picture is decoded.
  h.ctx.env.exe_dir.clear();
  EXPECT_EQ(answer(h.call("ocr_image", Json{{"path", d.str("note.png")}})),
            "error: OCR files not found");
}

TEST(OcrCommands, ChecksPictureBytesBeforeWritingThem) {
  CacheFolder cache;
  CommandHarness h;
  ScratchDir d;
  h.ctx.env.exe_dir = d.path();
  // The near misses each lack something: "RIFF1234WEB" is 11 bytes, one short of a full WEBP mark
  // at offsets 8 to 11, and "PNG!" has no 0x89 in front.
  const std::pair<CallBody, std::string> cases[] = {
      {Json::object(), "error: Expected the picture's bytes"},
      {Bytes{}, "error: This picture's format can't be read"},
      {bytes("RIFF1234WEB"), "error: This picture's format can't be read"},
      {bytes("GIF"), "error: This picture's format can't be read"},
      {bytes("PNG!"), "error: This picture's format can't be read"},
      {bytes("B"), "error: This picture's format can't be read"},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(answer(h.call("ocr_image_data", body)), text);
  // Has to stand before the next loop, whose accepted pictures create this folder.
  EXPECT_FALSE(fs::exists(cache.ocr()));

  // Accepted by their first bytes, refused by the decoder; the file is gone after.
  for (std::string_view b : {"BM", "\xFF\xD8\xFF", "BMore", "GIF8", "RIFF....WEBPxx"}) {
    // Two bytes are enough to pass as BMP, three as JPEG and four as GIF. Each sample is therefore
    // written out before the decoder refuses it.
    EXPECT_EQ(
        answer(h.call("ocr_image_data", bytes(b))).rfind("error: Could not read the image: ", 0),
        0u)
        << b;
  }
  // The folder outlives the pictures. The mask drops the file type bits, leaving access for the
  // owner alone.
  struct stat st {};
  ASSERT_EQ(::stat(cache.ocr().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_empty(cache.ocr()));
}

TEST(OcrCommands, TemporaryPicturesGetNamesOfTheirOwn) {
  CacheFolder cache;
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    auto p = write_temporary_picture(bytes("BM"), "bmp");
    ASSERT_TRUE(p) << p.error().message;
    names.push_back(*p);
  }
  // unique only drops neighbours that are equal, so the names must be sorted for a repeat to be
  // found.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  struct stat st {};
  ASSERT_EQ(::stat(names[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(fs::path(names[0]).filename().string().find("embedded-"), std::string::npos);
  ::unsetenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // Copied because the pointer from getenv may not survive the unsetenv that follows.
  std::string saved = home != nullptr ? home : "";
  ::unsetenv("HOME");
  auto none = write_temporary_picture(bytes("BM"), "bmp");
  // Restored before the assertion, which returns from the test on failure and would leave later
  // tests without HOME.
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message.rfind("No cache folder: ", 0), 0u);
}

TEST(OcrCommands, ReadsPicturesUpToTwentyFiveMebibytes) {
  CacheFolder cache;
  EngineFolder f;
  CommandHarness h;
  h.ctx.env.exe_dir = f.scratch.path();
  const auto exact = penrik::testing::get_file(pictures() / "exact-25mib.png");
  const auto over = penrik::testing::get_file(pictures() / "over-25mib.png");
  // 25 x 1024 x 1024 is 26,214,400, so one file sits on the limit and the other is a single byte
  // past it.
  ASSERT_EQ(exact.size(), 26'214'400u);
  ASSERT_EQ(over.size(), 26'214'401u);
  EXPECT_EQ(answer(h.call("ocr_image_data", bytes(exact))), "a");
  EXPECT_EQ(answer(h.call("ocr_image_data", bytes(over))),
            "error: This picture is too large to read (over 25 MB)");
  // The limit holds for bytes sent with the command; the same oversized file is read when named by
  // path.
  EXPECT_EQ(answer(h.call("ocr_image", Json{{"path", (pictures() / "over-25mib.png").string()}})),
            "a");
  EXPECT_TRUE(fs::is_empty(cache.ocr()));

  // Two requests at once both get their own answer.
  auto first =
      std::async(std::launch::async, [&] { return h.call("ocr_image_data", bytes(exact)); });
  // One request brings bytes and the other a path, so both routes meet at the same engine through
  // one harness.
  auto second = std::async(std::launch::async, [&] {
    return h.call("ocr_image", Json{{"path", (pictures() / "exact-25mib.png").string()}});
  });
  EXPECT_EQ(answer(first.get()), "a");
  EXPECT_EQ(answer(second.get()), "a");
}

TEST(OcrCommands, PicturesThatFailBeforeDecodingNeverTouchTheEngine) {
  CacheFolder cache;
  // An empty runtime path makes EngineFolder leave out the link while still copying both models,
  // so an attempt to start the engine here would fail.
  EngineFolder f("det.onnx", "rec-th.onnx", /*runtime=*/{});
  CommandHarness h;
  h.ctx.env.exe_dir = f.scratch.path();
  EXPECT_EQ(answer(h.call("ocr_image", Json{{"path", f.scratch.str("none.png")}})),
            "error: Image not found: " + f.scratch.str("none.png"));
  // These two bytes pass the format check, so this request gets as far as the decoder, one step
  // further than the missing file.
  EXPECT_EQ(
      answer(h.call("ocr_image_data", bytes("BM"))).rfind("error: Could not read the image", 0),
      0u);
  // Had either request made the engine, its failure would be kept from then on.
  fs::create_symlink(testing::built_runtime(), f.dir / "libonnxruntime.so");
  EXPECT_EQ(answer(h.call("ocr_image", Json{{"path", (pictures() / "exact-25mib.png").string()}})),
            "a");
}

TEST(OcrCommands, RequestsWaitingForTheEngineHoldNoSharedWorker) {
  CacheFolder cache;
  EngineFolder f;
  CommandHarness h;  // a shared blocking pool of 8 workers
  h.ctx.env.exe_dir = f.scratch.path();
  // The engine is busy for a while; a dozen requests queue up behind it.
  std::promise<void> release;
  // A shared_future can be copied, so the work holds its own handle on the signal.
  auto busy = release.get_future().share();
  // Returns without waiting for the work; otherwise the test would stop here, since the release
  // comes further down.
  use_engine(
      f.dir,
      [busy](OcrModels&, const CharacterList&) -> Result<std::string> {
        busy.wait();
        return std::string();
      },
      [](Result<std::string>) {});
  const std::string picture = (pictures() / "exact-25mib.png").string();
  std::vector<std::future<Outcome>> waiting;
  // Twelve is more than the 8 workers, so requests that each held one while waiting would use up
  // the pool.
  for (int i = 0; i < 12; ++i) {
    waiting.push_back(std::async(std::launch::async, [&] {
      return h.call("ocr_image", Json{{"path", picture}});
    }));
  }
  // Nothing reports that the requests have reached the queue, so they are given time to get there.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Another blocking-pool command still gets a worker at once.
  auto other = std::async(std::launch::async, [&] {
    return h.call("backup_encrypt", Json{{"plaintext", "x"}, {"password", "y"}});
  });
  // The time limit turns a starved pool into a failed check. It must not return early: futures
  // from std::async wait in their destructors, and the requests can't finish before the release
  // below.
  EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  release.set_value();
  for (auto& w : waiting) EXPECT_EQ(answer(w.get()), "a");
}

}  // namespace
}  // namespace penrik::ocr
