/*
 * Answers a share-sheet command with a fixed error, ignoring its arguments and context.
 */
#include "mobile_export/bodies.h"

namespace penrik::mobile_export {

Outcome only_on_ios(const dispatch::Args&, dispatch::CommandContext&) {
  return Outcome::error("Share-sheet export is only available on iOS/iPadOS.");
}

}  // namespace penrik::mobile_export
