/*
 * Binds three command names to small handlers that read text arguments, call the store and convert
 * its answer.
 */
#include "kb/commands.h"

#include "kb/store.h"

namespace penrik::kb {
namespace {

Outcome to_outcome(Answer answer) {
  // The answer is a variant whose string alternative means failure, so a successful text would
  // have to arrive wrapped in Json.
  if (auto* text = std::get_if<std::string>(&answer)) return Outcome::error(std::move(*text));
  return Outcome::value(std::move(std::get<Json>(answer)));
}

}  // namespace

void register_commands(Dispatcher& d) {
  d.set_body("kb_list",
             [](const Args& a, CommandContext&) { return to_outcome(list_notes(a.text("root"))); });
  d.set_body("kb_search", [](const Args& a, CommandContext&) {
    return to_outcome(search_notes(a.text("root"), a.text("query")));
  });
  d.set_body("kb_create", [](const Args& a, CommandContext&) {
    return to_outcome(create_note(a.text("root"), a.text("filename"), a.text("content")));
  });
}

}  // namespace penrik::kb
