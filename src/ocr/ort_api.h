#pragma once
// The part of ONNX Runtime's C interface the engine calls, declared here by slot:
// the runtime's function table only ever grows at its end, so a slot's place is
// fixed for every version from the one we ask for on. Only opaque handles cross.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/error.h"

namespace penrik::ocr::ort {

struct Status;
struct Env;
struct Session;
struct SessionOptions;
struct RunOptions;
struct Value;
struct TypeInfo;
struct TensorInfo;
struct MemoryInfo;
struct Allocator;
struct ModelMetadata;

using StatusPtr = Status*;
using LoggingFunction = void (*)(void* param, int severity, const char* category, const char* logid,
                                 const char* code_location, const char* message);

constexpr std::uint32_t kApiVersion = 23;
constexpr int kLogWarning = 2;
constexpr int kOptimiseLayout = 3;  // basic, extended and layout optimisations
constexpr int kElementFloat = 1;    // float32 tensors
constexpr int kTypeTensor = 1;      // an ONNX value that is a tensor
constexpr int kArenaAllocator = 1;
constexpr int kMemTypeDefault = 0;

// The functions we call, each with its slot in the runtime's table.
struct Api {
  const char* (*GetErrorMessage)(const Status*);
  StatusPtr (*CreateEnvWithCustomLogger)(LoggingFunction, void*, int, const char*, Env**);
  StatusPtr (*CreateSession)(const Env*, const char*, const SessionOptions*, Session**);
  StatusPtr (*Run)(Session*, const RunOptions*, const char* const*, const Value* const*,
                   std::size_t, const char* const*, std::size_t, Value**);
  StatusPtr (*CreateSessionOptions)(SessionOptions**);
  StatusPtr (*SetSessionGraphOptimizationLevel)(SessionOptions*, int);
  StatusPtr (*SessionGetInputCount)(const Session*, std::size_t*);
  StatusPtr (*SessionGetOutputCount)(const Session*, std::size_t*);
  StatusPtr (*SessionGetInputTypeInfo)(const Session*, std::size_t, TypeInfo**);
  StatusPtr (*SessionGetOutputTypeInfo)(const Session*, std::size_t, TypeInfo**);
  StatusPtr (*SessionGetInputName)(const Session*, std::size_t, Allocator*, char**);
  StatusPtr (*SessionGetOutputName)(const Session*, std::size_t, Allocator*, char**);
  StatusPtr (*CreateTensorWithDataAsOrtValue)(const MemoryInfo*, void*, std::size_t,
                                              const std::int64_t*, std::size_t, int, Value**);
  StatusPtr (*GetTensorMutableData)(Value*, void**);
  StatusPtr (*CastTypeInfoToTensorInfo)(const TypeInfo*, const TensorInfo**);
  StatusPtr (*GetOnnxTypeFromTypeInfo)(const TypeInfo*, int*);
  StatusPtr (*GetTensorElementType)(const TensorInfo*, int*);
  StatusPtr (*GetDimensionsCount)(const TensorInfo*, std::size_t*);
  StatusPtr (*GetDimensions)(const TensorInfo*, std::int64_t*, std::size_t);
  StatusPtr (*GetTensorShapeElementCount)(const TensorInfo*, std::size_t*);
  StatusPtr (*GetTensorTypeAndShape)(const Value*, TensorInfo**);
  StatusPtr (*CreateCpuMemoryInfo)(int, int, MemoryInfo**);
  StatusPtr (*AllocatorFree)(Allocator*, void*);
  StatusPtr (*GetAllocatorWithDefaultOptions)(Allocator**);
  void (*ReleaseEnv)(Env*);
  void (*ReleaseStatus)(Status*);
  void (*ReleaseMemoryInfo)(MemoryInfo*);
  void (*ReleaseSession)(Session*);
  void (*ReleaseValue)(Value*);
  void (*ReleaseTypeInfo)(TypeInfo*);
  void (*ReleaseTensorTypeAndShapeInfo)(TensorInfo*);
  void (*ReleaseSessionOptions)(SessionOptions*);
  StatusPtr (*SessionGetModelMetadata)(const Session*, ModelMetadata**);
  StatusPtr (*ModelMetadataLookupCustomMetadataMap)(const ModelMetadata*, Allocator*, const char*,
                                                    char**);
  void (*ReleaseModelMetadata)(ModelMetadata*);
};

// Loads the library at `path` once for the process and never unloads it; refuses
// a runtime older than 1.23. The error is the loader's or the runtime's text.
Result<const Api*> load_api(const std::string& path);

// "major.minor…" compared as numbers: whether `version` is at least 1.23.
bool version_supported(std::string_view version);

// The message of a failed call, and the status released.
std::string take_message(const Api& api, Status* status);

}  // namespace penrik::ocr::ort
