#include "export_build/prepared.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "files/base64.h"
#include "lib/file_helpers.h"
#include "lib/json.h"
#include "lib/task_pool.h"

namespace penrik::export_build {

namespace {

// A build asked for ahead: its result once it is there, or who waits for it.
struct PreparedBuild {
  std::uint64_t asked = 0;
  std::optional<Result<std::string>> built;
  Built waiting;
};

// Builds nobody takes (the page reloaded while its dialog was open, or failed before
// asking for the file) are let go once this many newer ones wait: a Word build holds
// its whole file.
constexpr std::size_t kMostWaiting = 4;

std::mutex g_mu;
std::uint64_t g_asked = 0;
std::map<std::string, std::shared_ptr<PreparedBuild>> g_prepared;

std::optional<std::string> text_key(const Json& head, const char* key) {
  auto it = head.find(key);
  if (it == head.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

bool take_prepared(const std::string& id, Built use) {
  std::shared_ptr<PreparedBuild> build;
  std::optional<Result<std::string>> ready;
  {
    std::lock_guard lock(g_mu);
    auto it = g_prepared.find(id);
    if (it == g_prepared.end()) return false;
    build = it->second;
    g_prepared.erase(it);
    if (build->built) ready = std::move(*build->built);
    else build->waiting = std::move(use);
  }
  if (ready) use(std::move(*ready));
  return true;
}

Outcome prepare_export(const dispatch::Args& a, dispatch::CommandContext& ctx) {
  if (!a.has_bytes()) return Error{"The export request came without its bytes."};
  auto call = dispatch::split_head_line(a.bytes(), "The export request");
  if (!call) return call.error();
  auto id = text_key(call->head, "exportId");
  if (!id) return Error{"The export request names no exportId."};
  auto build = std::make_shared<PreparedBuild>();
  {
    std::lock_guard lock(g_mu);
    if (!g_prepared.emplace(*id, build).second) return Error{"That export is being prepared already."};
    build->asked = ++g_asked;
    if (g_prepared.size() > kMostWaiting) {
      g_prepared.erase(std::min_element(g_prepared.begin(), g_prepared.end(), [](const auto& a, const auto& b) {
        return a.second->asked < b.second->asked;
      }));
    }
  }
  ctx.platform.build_in_export_view(std::string(call->rest), [build](Result<std::string> built) {
    Built use;
    {
      std::lock_guard lock(g_mu);
      if (build->waiting) use = std::move(build->waiting);
      else build->built = std::move(built);
    }
    // The build ends on the main thread; what takes it writes files, so it runs on a
    // worker.
    if (use) {
      background_pool().post([use = std::move(use), built = std::move(built)]() mutable { use(std::move(built)); });
    }
  });
  return Outcome::value();
}

void export_docx_native(const dispatch::Args& a, dispatch::CommandContext&, dispatch::Responder respond) {
  if (!a.has_bytes()) return respond(Outcome::error("The Word export came without its bytes."));
  auto call = dispatch::split_head_line(a.bytes(), "The Word export");
  if (!call) return respond(Outcome::error(call.error().message));
  auto id = text_key(call->head, "exportId");
  const std::string path = text_key(call->head, "outputPath").value_or("");
  const bool good_path = !path.empty() && path[0] == '/';
  auto answer = std::make_shared<dispatch::Responder>(std::move(respond));
  auto write = [answer, path, good_path](Result<std::string> built) {
    // A build for a refused path is dropped when it is done.
    if (!good_path) return;
    if (!built) return (*answer)(Outcome::error(built.error().message));
    // A note with web pictures is answered with their addresses first (JSON): the
    // page fetches them and asks again.
    if (!built->empty() && built->front() == '{') {
      Json names = Json::parse(*built, nullptr, /*allow_exceptions=*/false);
      if (names.is_object() && names.contains("webPictures")) return (*answer)(Outcome::value(std::move(names)));
      return (*answer)(Outcome::error("The export page gave no Word document."));
    }
    // The export view answers the file as base64 text.
    auto bytes = files::base64_decode(*built);
    if (!std::holds_alternative<std::string>(bytes)) {
      return (*answer)(Outcome::error("The export page gave no Word document."));
    }
    if (auto written = write_file_atomic(path, std::get<std::string>(bytes)); !written) {
      return (*answer)(Outcome::error(written.error().message));
    }
    (*answer)(Outcome::value());
  };
  if (!id || !take_prepared(*id, write)) return (*answer)(Outcome::error("That export was not prepared."));
  if (!good_path) (*answer)(Outcome::error("No file was chosen for the Word document."));
}

}  // namespace penrik::export_build
