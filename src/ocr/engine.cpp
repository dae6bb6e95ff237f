/*
 * Loads the ONNX Runtime library and two models from a folder and runs them for queued recognition
 * requests. use_engine finds the folder's slot and posts a job to its one thread; there
 * run_in_slot creates the engine on the first request and hands it to the caller's work. That work
 * calls back into run_detection and run_recognition, which both go through run_session. The slot's
 * state has no lock because the jobs of one thread follow each other; the mutex guards just the
 * map of slots. Runtime failures arrive as status pointers, become text in failed, and travel up
 * as Error values.
 */
#include "ocr/engine.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "lib/task_pool.h"
#include "lib/text.h"

namespace penrik::ocr {

namespace {

// The runtime's messages never reach standard error.
void discard_log(void*, int, const char*, const char*, const char*, const char*) {}

// Runs a call of the runtime; answers its error text, or nothing on success.
std::optional<std::string> failed(const ort::Api& api, ort::Status* status) {
  // A null status is the runtime's sign of success.
  if (status == nullptr) return std::nullopt;
  return ort::take_message(api, status);
}

// Describes one input or output; `i` counts within its own kind, so the first output is 0 whatever
// the number of inputs. A port that is not a tensor is returned early, with its element type 0 and
// its shape empty.
Result<PortInfo> port_info(const ort::Api& api, ort::Session* s, std::size_t i, bool input,
                           ort::Allocator* alloc) {
  PortInfo p;
  char* name = nullptr;
  auto* st = input ? api.SessionGetInputName(s, i, alloc, &name)
                   : api.SessionGetOutputName(s, i, alloc, &name);
  if (auto e = failed(api, st)) return Error{*e};
  p.name = name;
  // The runtime allocated the name with `alloc`, so it goes back to that allocator, and only after
  // the copy into p.name.
  api.AllocatorFree(alloc, name);
  ort::TypeInfo* type = nullptr;
  st = input ? api.SessionGetInputTypeInfo(s, i, &type) : api.SessionGetOutputTypeInfo(s, i, &type);
  if (auto e = failed(api, st)) return Error{*e};
  // `info` below points into this object, so `hold` has to live until the last dimension is read.
  std::unique_ptr<ort::TypeInfo, void (*)(ort::TypeInfo*)> hold(type, api.ReleaseTypeInfo);
  if (auto e = failed(api, api.GetOnnxTypeFromTypeInfo(type, &p.value_type))) return Error{*e};
  if (p.value_type != ort::kTypeTensor) return p;
  const ort::TensorInfo* info = nullptr;  // owned by the type information
  if (auto e = failed(api, api.CastTypeInfoToTensorInfo(type, &info))) return Error{*e};
  if (info == nullptr) return p;
  if (auto e = failed(api, api.GetTensorElementType(info, &p.element_type))) return Error{*e};
  std::size_t dims = 0;
  if (auto e = failed(api, api.GetDimensionsCount(info, &dims))) return Error{*e};
  // GetDimensions fills a buffer the caller provides, so the vector gets its full length first.
  p.shape.resize(dims);
  if (auto e = failed(api, api.GetDimensions(info, p.shape.data(), dims))) return Error{*e};
  return p;
}

// One engine folder's state. Only the engine's thread reads or writes it.
struct Slot {
  // The starting state, as the variant's first alternative. run_in_slot moves on from it once, to
  // Failed or to an engine, and never comes back.
  struct Absent {};
  struct Failed {
    std::string text;
  };
  std::variant<Absent, Failed, std::unique_ptr<OcrEngine>> state;
  // Set when a work throws. It is tested before `state`, so the engine stays in memory but gets no
  // more work.
  bool poisoned = false;
  TaskPool thread{1};
};

// Builds everything an engine needs, in order of dependence: the runtime, its environment, the two
// sessions, the character list. Each step that fails returns its text, and the handles made so far
// are released by their destructors.
Result<std::unique_ptr<OcrEngine>> create_engine(const std::filesystem::path& folder) {
  const std::string lib = (folder / kRuntimeFile).string();
  const std::string det = (folder / kDetectionFile).string();
  const std::string rec = (folder / kRecognitionFile).string();
  const auto started = std::chrono::steady_clock::now();

  auto api_or = ort::load_api(lib);
  if (!api_or) {
    return Error{
        fmt::format("Could not load the OCR runtime ({}): {}", lib, api_or.error().message)};
  }
  const ort::Api& api = **api_or;
  ort::Env* env_raw = nullptr;
  if (auto e = failed(api, api.CreateEnvWithCustomLogger(discard_log, nullptr, ort::kLogWarning,
                                                         "penrik-ocr", &env_raw))) {
    return Error{fmt::format("Could not start the OCR runtime: {}", *e)};
  }
  // Declared before the sessions, so that an early return releases them first and the environment
  // after them.
  EnvHandle env(env_raw, api.ReleaseEnv);
  auto detection = load_ocr_session(api, env, det);
  if (!detection) return detection.error();
  auto recognition = load_ocr_session(api, env, rec);
  if (!recognition) return recognition.error();

  // One answer for every way the list can be unobtainable: no metadata, no "character" entry, or
  // text that is not valid UTF-8.
  const Error no_list{"The OCR model has no character list"};
  ort::ModelMetadata* meta = nullptr;
  if (failed(api, api.SessionGetModelMetadata(recognition->handle(), &meta))) return no_list;
  std::unique_ptr<ort::ModelMetadata, void (*)(ort::ModelMetadata*)> hold(meta,
                                                                          api.ReleaseModelMetadata);
  ort::Allocator* alloc = nullptr;
  if (failed(api, api.GetAllocatorWithDefaultOptions(&alloc))) return no_list;
  char* value = nullptr;
  if (failed(api, api.ModelMetadataLookupCustomMetadataMap(meta, alloc, "character", &value)) ||
      value == nullptr) {
    return no_list;
  }
  std::string metadata = value;
  api.AllocatorFree(alloc, value);
  if (!text::is_valid_utf8(metadata)) return no_list;
  CharacterList characters = build_character_list(metadata);

  // The last dimension of the first output is the number of classes, and class numbers are used as
  // positions in the list, so the two must agree. Three lines of metadata make five entries with
  // the blank and the space: a model that declares 5 passes, one that declares 6 is refused. A
  // dimension below 1 is left open by the model and can't be compared here.
  const auto& outs = recognition->outputs;
  if (!outs.empty() && outs[0].value_type == ort::kTypeTensor && !outs[0].shape.empty() &&
      outs[0].shape.back() >= 1 &&
      static_cast<std::uint64_t>(outs[0].shape.back()) != characters.size()) {
    return Error{fmt::format("The OCR character list ({}) does not match the model ({})",
                             characters.size(), outs[0].shape.back())};
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  std::fprintf(stderr, "[ocr] engine ready in %lld ms\n", static_cast<long long>(ms));
  return std::make_unique<OcrEngine>(api, std::move(*detection), std::move(*recognition),
                                     std::move(characters), std::move(env));
}

Slot& slot_for(const std::filesystem::path& folder) {
  // Kept for the life of the process: a ready engine is never released, and a
  // request still queued at exit must not hold the exit up.
  static std::mutex mu;
  static auto& slots =
      *std::make_unique<std::map<std::filesystem::path, std::unique_ptr<Slot>>>().release();
  std::lock_guard lock(mu);
  // The map holds pointers so that a Slot keeps its address while others are added; queued jobs
  // use the reference long after the lock is gone. Paths compare as written, so each spelling of a
  // folder has its own slot.
  auto& s = slots[folder];
  if (!s) s = std::make_unique<Slot>();
  return *s;
}

// Must run on the slot's own thread, since it reads and changes the slot without a lock.
Result<std::string> run_in_slot(Slot& slot, const std::filesystem::path& folder, EngineWork& work) {
  if (slot.poisoned) return Error{"OCR engine is unavailable"};
  if (std::holds_alternative<Slot::Failed>(slot.state)) {
    return Error{std::get<Slot::Failed>(slot.state).text};
  }
  if (std::holds_alternative<Slot::Absent>(slot.state)) {
    auto created = create_engine(folder);
    if (!created) {
      // The failure is kept, so later requests get the same text at once without another load.
      // Files put right in the folder afterwards are noticed only after a restart.
      slot.state = Slot::Failed{created.error().message};
      return created.error();
    }
    slot.state = std::move(*created);
  }
  OcrEngine& engine = *std::get<std::unique_ptr<OcrEngine>>(slot.state);
  try {
    return work(engine, engine.characters);
  } catch (const std::exception& e) {
    // Only an exception poisons the slot, because it may have left the engine halfway through
    // something. An Error returned by the work is an ordinary answer and the next request runs as
    // usual.
    slot.poisoned = true;
    return Error{fmt::format("OCR stopped unexpectedly: {}", e.what())};
  } catch (...) {
    slot.poisoned = true;
    return Error{"OCR stopped unexpectedly: unknown failure"};
  }
}

}  // namespace

// The handle is null in a session that has been moved from, which then has nothing to release.
ModelSession::~ModelSession() {
  if (handle_ != nullptr) api_->ReleaseSession(handle_);
}

// Takes the handle out of `o`, so that exactly one object releases it as the session passes from
// load_ocr_session into the engine.
ModelSession::ModelSession(ModelSession&& o) noexcept
    : inputs(std::move(o.inputs)),
      outputs(std::move(o.outputs)),
      api_(o.api_),
      handle_(std::exchange(o.handle_, nullptr)) {}

Result<ModelSession> load_ocr_session(const ort::Api& api, const EnvHandle& env,
                                      const std::string& path) {
  auto fail = [&](const std::string& why) {
    return Error{fmt::format("Could not load the OCR model {}: {}", path, why)};
  };
  ort::SessionOptions* opts_raw = nullptr;
  if (auto e = failed(api, api.CreateSessionOptions(&opts_raw))) return fail(*e);
  std::unique_ptr<ort::SessionOptions, void (*)(ort::SessionOptions*)> opts(
      opts_raw, api.ReleaseSessionOptions);
  if (auto e =
          failed(api, api.SetSessionGraphOptimizationLevel(opts.get(), ort::kOptimiseLayout))) {
    return fail(*e);
  }
  ort::Session* handle = nullptr;
  if (auto e = failed(api, api.CreateSession(env.get(), path.c_str(), opts.get(), &handle))) {
    return fail(*e);
  }
  // Wrapped as soon as it exists, so that the returns below release the session.
  ModelSession session(api, handle);
  ort::Allocator* alloc = nullptr;
  if (auto e = failed(api, api.GetAllocatorWithDefaultOptions(&alloc))) return fail(*e);
  std::size_t n_in = 0, n_out = 0;
  if (auto e = failed(api, api.SessionGetInputCount(handle, &n_in))) return fail(*e);
  if (auto e = failed(api, api.SessionGetOutputCount(handle, &n_out))) return fail(*e);
  // One loop covers both kinds, inputs first. With one input and two outputs, i = 0 is input 0, i
  // = 1 is output 0 and i = 2 is output 1.
  for (std::size_t i = 0; i < n_in + n_out; ++i) {
    const bool input = i < n_in;
    auto p = port_info(api, handle, input ? i : i - n_in, input, alloc);
    if (!p) return fail(p.error().message);
    (input ? session.inputs : session.outputs).push_back(std::move(*p));
  }
  return session;
}

// Turns the metadata into a list whose positions are the model's class numbers: "a\nb\n" becomes
// blank, "a", "b", space, so "a" is class 1. Empty metadata leaves just the blank and the space.
CharacterList build_character_list(std::string_view metadata) {
  std::string text;
  text.reserve(metadata.size());
  for (std::size_t i = 0; i < metadata.size(); ++i) {
    // Only a carriage return right before a line feed is dropped; a lone one stays part of its
    // entry.
    if (metadata[i] == '\r' && i + 1 < metadata.size() && metadata[i + 1] == '\n') continue;
    text += metadata[i];
  }
  std::vector<std::string> pieces;
  std::size_t from = 0;
  // Empty lines are kept as entries, since leaving one out would shift the class number of every
  // later character.
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
    pieces.push_back(text.substr(from, nl - from));
  }
  pieces.push_back(text.substr(from));
  if (pieces.back().empty()) pieces.pop_back();  // one trailing line end, no more
  CharacterList list{""};
  for (auto& p : pieces) list.push_back(std::move(p));
  list.push_back(" ");
  return list;
}

// `data` is taken by value because the input tensor is built over this buffer without copying it;
// it has to stay alive and unmoved until Run has returned.
Result<Tensor> run_session(const ort::Api& api, ModelSession& session,
                           const std::array<std::int64_t, 4>& shape, std::vector<float> data) {
  std::size_t expected = 1;
  // A negative dimension counts as 0, so only empty data can match it. The shape {1, 3, 64, 96}
  // asks for 18432 floats.
  for (auto d : shape) expected *= static_cast<std::size_t>(d < 0 ? 0 : d);
  // Thrown, not returned, as it is a mistake of the caller. Inside a work that doesn't catch it,
  // it reaches run_in_slot and poisons the slot.
  if (expected != data.size()) throw std::logic_error("input length does not match its shape");
  if (session.inputs.empty() || session.outputs.empty()) {
    return Error{"OCR failed: the model has no input or no output"};
  }
  ort::MemoryInfo* mem_raw = nullptr;
  if (auto e = failed(
          api, api.CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, &mem_raw))) {
    return Error{fmt::format("OCR input: {}", *e)};
  }
  std::unique_ptr<ort::MemoryInfo, void (*)(ort::MemoryInfo*)> mem(mem_raw, api.ReleaseMemoryInfo);
  ort::Value* input_raw = nullptr;
  if (auto e = failed(api, api.CreateTensorWithDataAsOrtValue(
                               mem.get(), data.data(), data.size() * sizeof(float), shape.data(),
                               shape.size(), ort::kElementFloat, &input_raw))) {
    return Error{fmt::format("OCR input: {}", *e)};
  }
  std::unique_ptr<ort::Value, void (*)(ort::Value*)> input(input_raw, api.ReleaseValue);

  // Only the first input is fed. The name pointers here and below point into the session's own
  // strings, so its ports must not change during the run.
  const char* input_name = session.inputs[0].name.c_str();
  std::vector<const char*> output_names;
  for (const auto& o : session.outputs) output_names.push_back(o.name.c_str());
  // Null entries ask the runtime to allocate the outputs itself; releasing them is then up to this
  // function.
  std::vector<ort::Value*> outputs(output_names.size(), nullptr);
  const ort::Value* inputs[] = {input.get()};
  auto* st = api.Run(session.handle(), nullptr, &input_name, inputs, 1, output_names.data(),
                     output_names.size(), outputs.data());
  auto release_outputs = [&] {
    for (ort::Value* v : outputs) {
      if (v != nullptr) api.ReleaseValue(v);
    }
  };
  if (auto e = failed(api, st)) {
    release_outputs();
    return Error{fmt::format("OCR failed: {}", *e)};
  }
  // A lambda, so that each early return inside it still comes back to release_outputs below.
  auto read = [&]() -> Result<Tensor> {
    ort::TensorInfo* info_raw = nullptr;
    if (auto e = failed(api, api.GetTensorTypeAndShape(outputs[0], &info_raw))) return Error{*e};
    std::unique_ptr<ort::TensorInfo, void (*)(ort::TensorInfo*)> info(
        info_raw, api.ReleaseTensorTypeAndShapeInfo);
    int element = 0;
    if (auto e = failed(api, api.GetTensorElementType(info.get(), &element))) return Error{*e};
    // The type is checked before the untyped data pointer is read as floats.
    if (element != ort::kElementFloat) return Error{"the first output is not a float32 tensor"};
    Tensor t;
    std::size_t dims = 0, count = 0;
    if (auto e = failed(api, api.GetDimensionsCount(info.get(), &dims))) return Error{*e};
    t.shape.resize(dims);
    if (auto e = failed(api, api.GetDimensions(info.get(), t.shape.data(), dims))) return Error{*e};
    if (auto e = failed(api, api.GetTensorShapeElementCount(info.get(), &count))) return Error{*e};
    void* p = nullptr;
    if (auto e = failed(api, api.GetTensorMutableData(outputs[0], &p))) return Error{*e};
    const auto* f = static_cast<const float*>(p);
    // A tensor without elements may have a null pointer; the copy below is then empty.
    if (count > 0 && f == nullptr) return Error{"the first output holds no data"};
    t.data.assign(f, f + count);
    return t;
  };
  auto t = outputs[0] == nullptr ? Result<Tensor>(Error{"the model gave no output"}) : read();
  // `t` holds its own copy of the floats by now, so the runtime's buffers can go.
  release_outputs();
  if (!t) return Error{fmt::format("OCR output: {}", t.error().message)};
  return t;
}

// Takes the last two dimensions as the map's size, whatever stands before them: [1, 1, 160, 320]
// and [160, 320] both give height 160 and width 320.
Result<DetectionMap> OcrEngine::run_detection(std::vector<float> data, std::int64_t height,
                                              std::int64_t width) {
  auto out = run_session(api_, detection, {1, 3, height, width}, std::move(data));
  if (!out) return out.error();
  if (out->shape.size() < 2) return Error{"Unexpected text detection output"};
  const auto n = out->shape.size();
  return DetectionMap{out->shape[n - 2], out->shape[n - 1], std::move(out->data)};
}

// The output is [crops, steps, classes]. For [2, 40, 100] the scores of crop 1 start at value (1 *
// 40 + 0) * 100 = 4000.
Result<RecognitionScores> OcrEngine::run_recognition(std::vector<float> data, std::int64_t crops,
                                                     std::int64_t width) {
  auto out = run_session(api_, recognition, {crops, 3, 48, width}, std::move(data));
  if (!out) return out.error();
  if (out->shape.size() != 3) return Error{"Unexpected text recognition output"};
  return RecognitionScores{out->shape[1], out->shape[2], std::move(out->data)};
}

void use_engine(const std::filesystem::path& folder, EngineWork work, EngineDone done) {
  Slot& slot = slot_for(folder);
  // The slot may be held by reference because slots are never freed; the folder is copied since
  // the caller's may be gone when the job runs. `done` is called on the engine's thread, so the
  // next request waits until it returns.
  slot.thread.post([&slot, folder, work = std::move(work), done = std::move(done)]() mutable {
    done(run_in_slot(slot, folder, work));
  });
}

// Must not be called from the engine's thread for the same folder: the job would wait behind the
// caller, and the caller for the job.
Result<std::string> use_engine_and_wait(const std::filesystem::path& folder, EngineWork work) {
  // Shared because a std::function must be copyable and a promise is not.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  auto answer = promise->get_future();
  use_engine(folder, std::move(work),
             [promise](Result<std::string> r) { promise->set_value(std::move(r)); });
  return answer.get();
}

}  // namespace penrik::ocr
