/*
 * Adapts three note commands to the store: each body reads its texts from the arguments, calls the
 * store and converts the answer, error or value, into an outcome.
 */
#include "kb/bodies.h"

#include "kb/store.h"

namespace penrik::kb {
namespace {

Outcome to_outcome(Answer answer) {
  if (!answer) return answer.error();
  return Outcome::value(std::move(answer).value());
}

}  // namespace

Outcome kb_list(const Args& a, CommandContext&) {
  return to_outcome(list_notes(a.text("root"), a.list_sink()));
}

Outcome kb_search(const Args& a, CommandContext&) {
  return to_outcome(search_notes(a.text("root"), a.text("query"), a.list_sink()));
}

Outcome kb_create(const Args& a, CommandContext&) {
  return to_outcome(create_note(a.text("root"), a.text("filename"), a.text("content")));
}

}  // namespace penrik::kb
