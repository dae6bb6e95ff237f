// The shipped models read a rendered line of printed Latin text back exactly.
#include <gtest/gtest.h>

#include <future>

#include "ocr/mod.h"
#include "support/files_scratch.h"

namespace penrik::ocr {
namespace {

TEST(OcrRealModels, ReadALatinLineBackExactly) {
  const auto folder = std::filesystem::path(PENRIK_BUILD_DIR) / "ocr";
  const auto pictures = std::filesystem::path(PENRIK_BUILD_DIR) / "ocr-test-pictures";
  ASSERT_TRUE(ocr_files_present(folder)) << "the build fills " << folder;
  std::promise<Result<std::string>> answer;
  ocr_recognise(folder, (pictures / "latin-line.png").string(),
                [&](Result<std::string> r) { answer.set_value(std::move(r)); });
  auto text = answer.get_future().get();
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, penrik::testing::get_file(pictures / "latin-line.txt"));
}

}  // namespace
}  // namespace penrik::ocr
