// Updates: on this platform new versions come as system packages, and the page
// never updates the program itself. The check answers that there is no update, and
// installing is refused.
#include "platform/gtk/ops.h"

namespace penrik::platform {

void register_updater_ops(Shell& shell) {
  shell.add_op("plugin:updater|check", [](const Json&, Reply reply) { reply(Outcome::value()); });
  shell.add_op("plugin:updater|download_and_install", [](const Json&, Reply reply) {
    reply(Outcome::error("Updates aren't available on this platform."));
  });
}

}  // namespace penrik::platform
