#pragma once
// OCR folders for the engine tests: the real runtime built beside the program,
// with the small stand-in models (or a variant of them) under the usual names.
#include <filesystem>
#include <string>

#include "support/files_scratch.h"

namespace penrik::ocr::testing {

inline std::filesystem::path built_runtime() {
  return std::filesystem::path(PENRIK_BUILD_DIR) / "ocr" / "libonnxruntime.so";
}
inline std::filesystem::path test_models() {
  return std::filesystem::path(PENRIK_BUILD_DIR) / "ocr-test-models";
}

struct EngineFolder {
  penrik::testing::ScratchDir scratch;
  std::filesystem::path dir = scratch / "ocr";

  explicit EngineFolder(const std::string& det = "det.onnx", const std::string& rec = "rec-th.onnx",
                        std::filesystem::path runtime = built_runtime()) {
    std::filesystem::create_directories(dir);
    // A link: every folder then shares the one loaded copy of the runtime.
    if (!runtime.empty()) std::filesystem::create_symlink(runtime, dir / "libonnxruntime.so");
    if (!det.empty()) std::filesystem::copy_file(test_models() / det, dir / "det.onnx");
    if (!rec.empty()) std::filesystem::copy_file(test_models() / rec, dir / "rec-th.onnx");
  }
  std::string file(const char* name) const { return (dir / name).string(); }
};

}  // namespace penrik::ocr::testing
