#pragma once
// What the recognition pass needs of the engine: the two model runs. The real
// engine answers them with ONNX Runtime sessions; tests answer them with tables.
#include <cstdint>
#include <string>
#include <vector>

#include "lib/error.h"

namespace penrik::ocr {

struct DetectionMap {
  std::int64_t height = 0;
  std::int64_t width = 0;
  std::vector<float> values;  // row-major probabilities
};

struct RecognitionScores {
  std::int64_t steps = 0;
  std::int64_t classes = 0;
  std::vector<float> values;  // crop b, step t, class c at (b * steps + t) * classes + c
};

class OcrModels {
 public:
  virtual ~OcrModels() = default;
  // `data` is a [1, 3, height, width] float32 tensor.
  virtual Result<DetectionMap> run_detection(std::vector<float> data, std::int64_t height,
                                             std::int64_t width) = 0;
  // `data` is a [crops, 3, 48, width] float32 tensor.
  virtual Result<RecognitionScores> run_recognition(std::vector<float> data, std::int64_t crops,
                                                    std::int64_t width) = 0;
};

// Recognition classes: the blank first, one entry per line of the model's
// "character" metadata, a single space last.
using CharacterList = std::vector<std::string>;

}  // namespace penrik::ocr
