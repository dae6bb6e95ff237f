/*
 * Adapts the workspace, listing and trash functions of this namespace to the command interface.
 * Each body takes its named texts from Args, passes them on unchecked and turns the result into an
 * Outcome: the error as it came, or the value. No body keeps state or uses its context, so path
 * and name checks rest with the called functions.
 */
#include "mobile/bodies.h"

#include "mobile/listing.h"
#include "mobile/roots.h"
#include "mobile/trash.h"

namespace penrik::mobile {

Outcome mobile_roots(const Args&, CommandContext&) {
  // With no arguments this picks the overload from roots.h, not this body.
  auto roots = mobile_roots();
  if (!roots) return roots.error();
  return Outcome::value(Json{{"notesRoot", roots->notes_root}, {"kbRoot", roots->kb_root}});
}

Outcome mobile_list_dir(const Args& a, CommandContext&) {
  auto listed = list_dir(a.text("dir"));
  if (!listed) return listed.error();
  return Outcome::value(std::move(listed).value());
}

Outcome mobile_trash(const Args& a, CommandContext&) {
  auto trashed = trash_item(a.text("root"), a.text("path"));
  if (!trashed) return trashed.error();
  return Outcome::value(std::move(trashed).value());
}

Outcome mobile_list_trash(const Args& a, CommandContext&) {
  // Listing has no error to pass on: a trash that can't be used gives an empty array.
  return Outcome::value(list_trash(a.text("root")));
}

Outcome mobile_restore_trash(const Args& a, CommandContext&) {
  auto restored = restore_trash(a.text("root"), a.text("trashedName"));
  if (!restored) return restored.error();
  return Outcome::value(std::move(restored).value());
}

Outcome mobile_delete_trash(const Args& a, CommandContext&) {
  if (auto done = delete_trash(a.text("root"), a.text("trashedName")); !done) return done.error();
  return Outcome::value();
}

Outcome mobile_empty_trash(const Args& a, CommandContext&) {
  if (auto done = empty_trash(a.text("root")); !done) return done.error();
  return Outcome::value();
}

}  // namespace penrik::mobile
