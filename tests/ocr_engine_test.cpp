// The engine over the real runtime, with small stand-in models whose answers are
// known: a picture drawn in their colours reads as known text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <fstream>

#include <regex>
#include <thread>

#include "ocr/engine.h"
#include "ocr/engine_folder.h"
#include "ocr/ort_api.h"
#include "ocr/paddle.h"
#include "ocr/support.h"

namespace penrik::ocr {
namespace {

namespace fs = std::filesystem;
using testing::EngineFolder;
using testing::fill;
using testing::solid;

// "ab c" over "ba": letters a (blue), b (blue, half red), c (blue and red) on black.
RgbImage drawn_text() {
  // Rectangles are x, y, width, height. The blocks for a and b touch at x 60, while c starts at
  // 180, 80 pixels after b ends; that gap reads as the space in "ab c".
  RgbImage img = solid(400, 160);
  fill(img, {20, 30, 40, 30}, 255, 0, 0);
  fill(img, {60, 30, 40, 30}, 255, 0, 128);
  fill(img, {180, 30, 40, 30}, 255, 0, 255);
  // The second row starts at y 100, 40 pixels below the end of the first, and so becomes a line of
  // its own.
  fill(img, {20, 100, 40, 30}, 255, 0, 128);
  fill(img, {60, 100, 40, 30}, 255, 0, 0);
  return img;
}

// The picture moves into the returned work, which then depends on nothing of the caller's.
EngineWork read(RgbImage img) {
  return [img = std::move(img)](OcrModels& m, const CharacterList& chars) {
    return recognise_image(img, m, chars);
  };
}

std::string error_of(const Result<std::string>& r) {
  // The prefix keeps recognised text apart from an error with the same words, so one comparison
  // checks both the outcome and the text.
  return r ? "ok: " + *r : r.error().message;
}

TEST(OcrEngine, ReadsADrawnPicture) {
  EngineFolder f;
  auto text = use_engine_and_wait(f.dir, read(drawn_text()));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "ab c\nba");
  // The engine is kept: a second picture reads with it.
  RgbImage one = solid(200, 80);
  fill(one, {30, 20, 60, 30}, 255, 0, 255);
  EXPECT_EQ(error_of(use_engine_and_wait(f.dir, read(one))), "ok: c");
}

TEST(OcrEngine, BuildsTheCharacterList) {
  using L = CharacterList;
  // The list always starts with an empty entry, class 0 for the blank step, and ends with a space.
  // Empty lines in between are kept, because an entry's position is its class number and dropping
  // one would shift the rest.
  EXPECT_EQ(build_character_list("a\r\nb\r\n"), (L{"", "a", "b", " "}));
  EXPECT_EQ(build_character_list("a\n\nb"), (L{"", "a", "", "b", " "}));
  EXPECT_EQ(build_character_list("a\n\n"), (L{"", "a", "", " "}));
  EXPECT_EQ(build_character_list(""), (L{"", " "}));
  // A carriage return counts as part of the line end only directly before the newline, and spaces
  // around a character are not trimmed.
  EXPECT_EQ(build_character_list("a\rb\n"), (L{"", "a\rb", " "}));
  EXPECT_EQ(build_character_list(" x \n"), (L{"", " x ", " "}));
}

TEST(OcrEngine, ComparesRuntimeVersionsAsNumbers) {
  // Compared as text, "1.100" would sort below "1.23"; as numbers, 100 is above 23. The reverse
  // holds for "1.3" and "1.9.0" in the next list, where text without a minor number is refused as
  // well.
  for (const char* ok : {"1.23.0", "1.31.1", "1.100", "2.0.0"}) {
    EXPECT_TRUE(ort::version_supported(ok)) << ok;
  }
  for (const char* old : {"1.22.0", "1.9.0", "1.3", "0.99", "", "x", "1"}) {
    EXPECT_FALSE(ort::version_supported(old)) << old;
  }
}

struct FailureCase {
  // Also becomes the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Files from the test models, copied under the usual names; an empty string leaves that model
  // out.
  std::string det, rec;
  std::string runtime;  // "" none, "real", or a fake runtime's version
  std::string text;     // exact, or a prefix when it ends with "…"
  bool stays_ready;     // a later request still reaches the engine
};

// googletest finds this overload by its name and prints the row with it, instead of the raw bytes
// of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// Each row of the table runs as a separate test with an EngineFolder of its own, so a failure kept
// for one folder can't reach another row.
class OcrEngineFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OcrEngineFailures, AnswersItsTextAndKeepsItsState) {
  const auto& c = GetParam();
  fs::path runtime = c.runtime == "real" ? testing::built_runtime()
                     : c.runtime.empty() ? fs::path()
                                         : fs::path(PENRIK_BUILD_DIR) /
                                               ("libocr_fake_runtime_" + c.runtime + ".so");
  EngineFolder f(c.det, c.rec, runtime);
  std::string want = c.text;
  for (auto [key, value] : {std::pair{"{dir}", f.dir.string()}}) {
    // The 5 is the length of "{dir}". The folder is a scratch one, so its path is known only now;
    // one replacement is enough, as no row names it twice.
    if (auto at = want.find(key); at != std::string::npos) want.replace(at, 5, value);
  }
  auto check = [&](const Result<std::string>& r) {
    const std::string got = error_of(r);
    if (want.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, hence the 3. "OCR failed: …" compares its first
      // 12 bytes and leaves the system's or runtime's own wording open.
      EXPECT_EQ(got.substr(0, want.size() - 3), want.substr(0, want.size() - 3));
    } else {
      EXPECT_EQ(got, want);
    }
  };
  check(use_engine_and_wait(f.dir, read(drawn_text())));
  // Putting the missing files back changes nothing until the program restarts.
  if (c.det.empty()) fs::copy_file(testing::test_models() / "det.onnx", f.dir / "det.onnx");
  // Expects the same text again: an engine that failed to load repeats its first error, and a
  // ready one fails or reads just as before.
  check(use_engine_and_wait(f.dir, read(drawn_text())));
  // An empty picture runs no model: it tells a ready engine from a failed one.
  auto empty = use_engine_and_wait(f.dir, read(RgbImage{}));
  // Comes last because it tells apart two states that the repeated texts can't: a model that fails
  // on each picture, and an engine that never started.
  EXPECT_EQ(empty.ok(), c.stays_ready);
}

// The rows down to ListDoesNotMatch fail while the engine is being made and stay failed. From
// OpenClassCount on the engine starts, and what goes wrong, if anything, belongs to a single
// picture.
INSTANTIATE_TEST_SUITE_P(
    Table, OcrEngineFailures,
    ::testing::Values(
        FailureCase{"NoRuntime", "det.onnx", "rec-th.onnx", "",
                    "Could not load the OCR runtime ({dir}/libonnxruntime.so): …", false},
        FailureCase{"Runtime1_22", "det.onnx", "rec-th.onnx", "1_22_0",
                    "Could not load the OCR runtime ({dir}/libonnxruntime.so): ONNX Runtime "
                    "1.22.0 is too old; version 1.23 or newer is needed",
                    false},
        FailureCase{"Runtime1_9", "det.onnx", "rec-th.onnx", "1_9_0",
                    "Could not load the OCR runtime ({dir}/libonnxruntime.so): ONNX Runtime "
                    "1.9.0 is too old; version 1.23 or newer is needed",
                    false},
        FailureCase{"NoDetectionModel", "", "rec-th.onnx", "real",
                    "Could not load the OCR model {dir}/det.onnx: …", false},
        FailureCase{"NoCharacterList", "det.onnx", "rec-nolist.onnx", "real",
                    "The OCR model has no character list", false},
        FailureCase{"ListDoesNotMatch", "det.onnx", "rec-mismatch.onnx", "real",
                    "The OCR character list (4) does not match the model (5)", false},
        FailureCase{"OpenClassCount", "det.onnx", "rec-open.onnx", "real", "ok: ab  \nba", true},
        FailureCase{"FlatDetection", "det-flat.onnx", "rec-th.onnx", "real",
                    "Unexpected text detection output", true},
        FailureCase{"TwoDimensionalRecognition", "det.onnx", "rec-2d.onnx", "real",
                    "Unexpected text recognition output", true},
        FailureCase{"IntegerDetection", "det-int.onnx", "rec-th.onnx", "real", "OCR output: …",
                    true},
        FailureCase{"FixedDetectionInput", "det-fixed.onnx", "rec-th.onnx", "real", "OCR failed: …",
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OcrEngine, RunsOneRecognitionAtATime) {
  EngineFolder f;
  using Clock = std::chrono::steady_clock;
  // Sized before the threads start, so each writes to its own element and nothing is moved.
  std::vector<std::pair<Clock::time_point, Clock::time_point>> spans(2);
  // The slot number is captured by value, since the parameter is gone when the work runs; spans
  // outlives both requests.
  auto work = [&](int i) {
    return [&spans, i](OcrModels&, const CharacterList&) -> Result<std::string> {
      auto start = Clock::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      spans[i] = {start, Clock::now()};
      return std::string("done");
    };
  };
  std::thread other([&] { EXPECT_TRUE(use_engine_and_wait(f.dir, work(0))); });
  EXPECT_TRUE(use_engine_and_wait(f.dir, work(1)));
  // The other thread's times may be read only after the join.
  other.join();
  // Either request may go first, so both orders count. Spans of 0 to 150 and 150 to 300 are apart;
  // 0 to 150 and 10 to 160 are not.
  const bool apart = spans[0].second <= spans[1].first || spans[1].second <= spans[0].first;
  EXPECT_TRUE(apart);
}

TEST(OcrEngine, AFailureInsideRecognitionLeavesItUnavailable) {
  EngineFolder f;
  auto boom = [](OcrModels&, const CharacterList&) -> Result<std::string> {
    // The exception must not escape the engine: its text comes back as this request's error, and
    // later requests in the folder get a fixed message instead.
    throw std::logic_error("rectangle outside the picture");
  };
  EXPECT_EQ(error_of(use_engine_and_wait(f.dir, boom)),
            "OCR stopped unexpectedly: rectangle outside the picture");
  EXPECT_EQ(error_of(use_engine_and_wait(f.dir, read(drawn_text()))), "OCR engine is unavailable");
}

TEST(OcrEngine, WritesOnlyItsReadyLineToStandardError) {
  EngineFolder f;
  penrik::testing::ScratchDir out;
  const auto log = out / "stderr";
  std::fflush(stderr);
  // Redirecting descriptor 2 itself also catches what a native library writes past the C++
  // streams. The duplicate is kept to put the terminal back.
  const int saved = ::dup(2);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  // The results are only stored here. An assertion that returned now would leave standard error
  // pointing at the log for the tests that follow.
  auto text = use_engine_and_wait(f.dir, read(drawn_text()));
  // A model that fails to run must not make the runtime talk either.
  EngineFolder g("det-fixed.onnx");
  auto failed = use_engine_and_wait(g.dir, read(drawn_text()));
  // Buffered text has to go out while descriptor 2 still leads to the log.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(fd);
  ASSERT_TRUE(text);
  ASSERT_FALSE(failed);
  const std::string written = penrik::testing::get_file(log);
  // regex_match must cover the whole log, so a single extra line fails. Two ready lines are
  // expected because each folder makes its own engine, and the second becomes ready before its
  // model fails to run.
  EXPECT_TRUE(std::regex_match(
      written, std::regex(R"(\[ocr\] engine ready in \d+ ms\n\[ocr\] engine ready in \d+ ms\n)")))
      << written;
}

}  // namespace
}  // namespace penrik::ocr
