#include "platform/gtk/headless/bridge_wire.h"

#include <algorithm>
#include <vector>

#include "lib/task_pool.h"

namespace penrik::platform {
namespace {

// Lists shorter than this are written on the calling thread: starting the helpers
// costs more than the writing.
constexpr std::size_t kSplitFrom = 2048;
// Items per piece, and the most pieces one answer is cut into.
constexpr std::size_t kPieceItems = 1024;
constexpr std::size_t kMostPieces = 64;

// Writes the items of `list` from `from` up to `to`, comma-separated.
void append_items(std::string& out, const Json::array_t& list, std::size_t from, std::size_t to) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ',';
    writer.dump(list[i], false, false, 0);
  }
}

void append_long_list(std::string& out, const Json::array_t& list) {
  const std::size_t count =
      std::min(kMostPieces, (list.size() + kPieceItems - 1) / kPieceItems);
  const std::size_t per = (list.size() + count - 1) / count;
  std::vector<std::string> pieces(count);
  parallel_for(count, [&](std::size_t i) {
    const std::size_t from = std::min(list.size(), i * per);
    append_items(pieces[i], list, from, std::min(list.size(), from + per));
  });
  std::size_t total = out.size() + 2 + count;
  for (const auto& p : pieces) total += p.size();
  out.reserve(total);
  out += '[';
  bool first = true;
  for (const auto& p : pieces) {
    if (p.empty()) continue;  // no item writes empty text, so this piece had none
    if (!first) out += ',';
    out += p;
    first = false;
  }
  out += ']';
}

}  // namespace

std::string wire_answer(const Outcome& outcome) {
  std::string out;
  if (!outcome.ok()) {
    out.reserve(outcome.message().size() + 1);
    out += 'e';
    out += outcome.message();
    return out;
  }
  out += 'v';
  const Json& value = outcome.json();
  if (value.is_array() && value.size() >= kSplitFrom) {
    append_long_list(out, value.get_ref<const Json::array_t&>());
  } else {
    append_json(out, value);
  }
  return out;
}

}  // namespace penrik::platform
