/*
 * Supplies a command body that answers a fixed error, whatever the arguments and context.
 */
#include "ext_vault/bodies.h"

namespace penrik::ext_vault {

Outcome only_on_ios(const dispatch::Args&, dispatch::CommandContext&) {
  return Outcome::error("External-folder vaults are only available on iOS/iPadOS.");
}

}  // namespace penrik::ext_vault
