#pragma once
// The OCR engine: ONNX Runtime loaded from the OCR folder, the detection and
// recognition sessions and the character list; created by the first request and
// then kept. Recognitions run one at a time on the engine's own thread, so that
// requests waiting for their turn hold no worker of the shared pools.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ocr/models.h"
#include "ocr/ort_api.h"

namespace penrik::ocr {

struct PortInfo {
  std::string name;
  int value_type = 0;               // the runtime's ONNX type; 1 is a tensor
  int element_type = 0;             // for tensors; 1 is float32
  std::vector<std::int64_t> shape;  // below 1: left open by the model
};

class ModelSession {
 public:
  ModelSession(const ort::Api& api, ort::Session* handle) : api_(&api), handle_(handle) {}
  ~ModelSession();
  ModelSession(ModelSession&& o) noexcept;
  ModelSession& operator=(ModelSession&&) = delete;

  ort::Session* handle() const { return handle_; }
  std::vector<PortInfo> inputs, outputs;

 private:
  const ort::Api* api_;
  ort::Session* handle_;
};

struct Tensor {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
};

using EnvHandle = std::shared_ptr<ort::Env>;

Result<ModelSession> load_ocr_session(const ort::Api& api, const EnvHandle& env,
                                      const std::string& path);
CharacterList build_character_list(std::string_view metadata);
// Runs the model on one float32 input of a four-dimensional shape; the data's
// length must be the product of the dimensions.
Result<Tensor> run_session(const ort::Api& api, ModelSession& session,
                           const std::array<std::int64_t, 4>& shape, std::vector<float> data);

class OcrEngine final : public OcrModels {
 public:
  OcrEngine(const ort::Api& api, ModelSession detection, ModelSession recognition,
            CharacterList characters, EnvHandle environment)
      : detection(std::move(detection)),
        recognition(std::move(recognition)),
        characters(std::move(characters)),
        environment(std::move(environment)),
        api_(api) {}

  Result<DetectionMap> run_detection(std::vector<float> data, std::int64_t height,
                                     std::int64_t width) override;
  Result<RecognitionScores> run_recognition(std::vector<float> data, std::int64_t crops,
                                            std::int64_t width) override;

  ModelSession detection;
  ModelSession recognition;
  CharacterList characters;
  EnvHandle environment;

 private:
  const ort::Api& api_;
};

// The file names inside the OCR folder.
inline constexpr const char* kRuntimeFile = "libonnxruntime.so";
inline constexpr const char* kDetectionFile = "det.onnx";
inline constexpr const char* kRecognitionFile = "rec-th.onnx";

using EngineWork = std::function<Result<std::string>(OcrModels&, const CharacterList&)>;
using EngineDone = std::function<void(Result<std::string>)>;

// Queues `work` for the engine of `folder`: on the engine's thread, after every
// earlier request, the engine is created when it does not exist yet (its failure
// is kept and answered from then on), the work runs, and `done` gets its answer.
// A work that throws ends with "OCR stopped unexpectedly: …" and leaves the
// engine unusable ("OCR engine is unavailable") until the program restarts.
void use_engine(const std::filesystem::path& folder, EngineWork work, EngineDone done);

// The same, waiting for the answer (for callers that already have a thread).
Result<std::string> use_engine_and_wait(const std::filesystem::path& folder, EngineWork work);

}  // namespace penrik::ocr
