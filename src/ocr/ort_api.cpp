/*
 * Opens an ONNX Runtime shared library at run time and turns its numbered function table into a
 * struct of typed pointers. load_api finds the library's entry symbol, passes the version text it
 * reports through version_supported, and only then asks for the table, whose used slots from_table
 * copies out. The struct is kept in a map keyed by path, under a mutex, so a second request for a
 * path gets the same pointer without going back to the loader. When a call made through the struct
 * returns a status, take_message turns it into text and releases it.
 */
#include "ocr/ort_api.h"

#include <dlfcn.h>

#include <charconv>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace penrik::ocr::ort {

namespace {

struct ApiBase {
  const void* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};

template <class F>
void slot(F& field, const void* const* table, std::size_t index) {
  // The signature comes from the field and the place from the number, and the compiler can't match
  // the two: a wrong index still compiles, then calls another function through the wrong type.
  field = reinterpret_cast<F>(const_cast<void*>(table[index]));
}

Api from_table(const void* const* t) {
  Api a{};
  slot(a.GetErrorMessage, t, 2);
  slot(a.CreateEnvWithCustomLogger, t, 4);
  slot(a.CreateSession, t, 7);
  slot(a.Run, t, 9);
  slot(a.CreateSessionOptions, t, 10);
  slot(a.SetSessionGraphOptimizationLevel, t, 23);
  slot(a.SessionGetInputCount, t, 30);
  slot(a.SessionGetOutputCount, t, 31);
  slot(a.SessionGetInputTypeInfo, t, 33);
  slot(a.SessionGetOutputTypeInfo, t, 34);
  slot(a.SessionGetInputName, t, 36);
  slot(a.SessionGetOutputName, t, 37);
  slot(a.CreateTensorWithDataAsOrtValue, t, 49);
  slot(a.GetTensorMutableData, t, 51);
  slot(a.CastTypeInfoToTensorInfo, t, 55);
  slot(a.GetOnnxTypeFromTypeInfo, t, 56);
  slot(a.GetTensorElementType, t, 60);
  slot(a.GetDimensionsCount, t, 61);
  slot(a.GetDimensions, t, 62);
  slot(a.GetTensorShapeElementCount, t, 64);
  slot(a.GetTensorTypeAndShape, t, 65);
  slot(a.CreateCpuMemoryInfo, t, 69);
  slot(a.AllocatorFree, t, 76);
  slot(a.GetAllocatorWithDefaultOptions, t, 78);
  slot(a.ReleaseEnv, t, 92);
  slot(a.ReleaseStatus, t, 93);
  slot(a.ReleaseMemoryInfo, t, 94);
  slot(a.ReleaseSession, t, 95);
  slot(a.ReleaseValue, t, 96);
  slot(a.ReleaseTypeInfo, t, 98);
  slot(a.ReleaseTensorTypeAndShapeInfo, t, 99);
  slot(a.ReleaseSessionOptions, t, 100);
  slot(a.SessionGetModelMetadata, t, 111);
  slot(a.ModelMetadataLookupCustomMetadataMap, t, 116);
  slot(a.ReleaseModelMetadata, t, 118);
  return a;
}

}  // namespace

bool version_supported(std::string_view version) {
  unsigned major = 0, minor = 0;
  const char* p = version.data();
  const char* end = p + version.size();
  auto r = std::from_chars(p, end, major);
  if (r.ec != std::errc()) return false;
  // Any later major is accepted whatever follows it, and major 0 is refused; the minor number
  // matters for major 1 alone.
  if (major != 1) return major > 1;
  if (r.ptr == end || *r.ptr != '.') return false;
  // Parsing stops at the first character that is no digit, so "1.23.1" gives 23 and passes. "1.9"
  // gives 9 and is refused, though as text it would sort after "1.23".
  r = std::from_chars(r.ptr + 1, end, minor);
  if (r.ec != std::errc()) return false;
  return minor >= 23;
}

Result<const Api*> load_api(const std::string& path) {
  // Libraries stay loaded for the life of the process, so their tables do too.
  static std::mutex mu;
  // Released from its owner on purpose: the map is not destroyed at exit, so pointers handed out
  // stay good while other statics are torn down.
  static std::map<std::string, Api>& loaded =
      *std::make_unique<std::map<std::string, Api>>().release();
  std::lock_guard lock(mu);
  if (auto it = loaded.find(path); it != loaded.end()) return &it->second;

  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    // Reading the loader's message also clears it, hence one call whose result is kept.
    const char* e = ::dlerror();
    return Error{e != nullptr ? e : "the library could not be loaded"};
  }
  auto get_base = reinterpret_cast<const ApiBase* (*)()>(::dlsym(lib, "OrtGetApiBase"));
  if (get_base == nullptr) {
    const char* e = ::dlerror();
    return Error{e != nullptr ? e : "OrtGetApiBase is missing"};
  }
  const ApiBase* base = get_base();
  const char* version =
      base != nullptr && base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
  const std::string v = version != nullptr ? version : "";
  // Checked before asking for the table: a runtime asked for a newer table than it
  // has writes its own complaint to standard error.
  if (!version_supported(v)) {
    return Error{fmt::format("ONNX Runtime {} is too old; version 1.23 or newer is needed",
                             v.empty() ? "of unknown version" : v)};
  }
  const auto* table = static_cast<const void* const*>(base->GetApi(kApiVersion));
  if (table == nullptr)
    return Error{fmt::format("ONNX Runtime {} offers no API {}", v, kApiVersion)};
  // Map nodes stay put when others are inserted, so pointers returned earlier remain valid. A
  // failed load stores nothing, and the next call for that path tries again.
  return &loaded.emplace(path, from_table(table)).first->second;
}

std::string take_message(const Api& api, Status* status) {
  if (status == nullptr) return {};
  const char* m = api.GetErrorMessage(status);
  // Copied before the release, since the message belongs to the status.
  std::string text = m != nullptr ? m : "unknown error";
  api.ReleaseStatus(status);
  return text;
}

}  // namespace penrik::ocr::ort
