// The shell operations the page needs to start and to close: events, the window's
// title and lifetime, and the application's own facts.
#include "platform/gtk/shell.h"

namespace penrik::platform {

// Handlers that use the shell hold a reference to it, so it must outlive the ops registered here.
void register_core_ops(Shell& shell) {
  shell.add_op("plugin:event|listen", [&shell](const Json& args, Reply reply) {
    if (!args.contains("event") || !args["event"].is_string()) {
      reply(Outcome::error("invalid args `event` for command `listen`: missing event name"));
      return;
    }
    std::lock_guard lock(shell.listeners_mu_);
    // The id is drawn and stored under one lock, so concurrent listens get different ids; unlisten
    // takes it back.
    std::uint64_t id = shell.next_listener_++;
    shell.listeners_[id] = args["event"].get<std::string>();
    reply(Outcome::value(id));
  });
  shell.add_op("plugin:event|unlisten", [&shell](const Json& args, Reply reply) {
    // A missing, negative or fractional id is passed over and an unknown one erases nothing; each
    // still answers success.
    if (args.contains("id") && args["id"].is_number_unsigned()) {
      std::lock_guard lock(shell.listeners_mu_);
      shell.listeners_.erase(args["id"].get<std::uint64_t>());
    }
    reply(Outcome::value());
  });
  // Events the page sends go back to the page's own listeners.
  auto emit_back = [&shell](const Json& args, Reply reply) {
    if (!args.contains("event") || !args["event"].is_string()) {
      reply(Outcome::error("invalid args `event` for command `emit`: missing event name"));
      return;
    }
    // A missing payload goes out as null.
    shell.emit(args["event"].get<std::string>(), args.value("payload", Json()));
    reply(Outcome::value());
  };
  shell.add_op("plugin:event|emit", emit_back);
  // The shared handler reads only the event and payload, so a target given here has no effect.
  shell.add_op("plugin:event|emit_to", emit_back);

  shell.add_op("plugin:window|title", [&shell](const Json&, Reply reply) {
    GtkWindow* w = shell.main_window();
    const char* title = w != nullptr ? gtk_window_get_title(w) : nullptr;
    reply(Outcome::value(title != nullptr ? title : ""));
  });
  shell.add_op("plugin:window|close", [&shell](const Json&, Reply reply) {
    // Goes through the close request, as the window's own close button does.
    if (GtkWindow* w = shell.main_window()) gtk_window_close(w);
    // Success means only that the close was asked for: a delete-event handler may still keep the
    // window.
    reply(Outcome::value());
  });
  shell.add_op("plugin:window|destroy", [&shell](const Json&, Reply reply) {
    // The answer goes out before the destruction is queued, so it does not wait on the window's
    // end.
    reply(Outcome::value());
    Shell::on_main([&shell] { shell.destroy_main_window(); });
  });

  const auto& app = shell.app();
  // Copies the value at registration; later changes to the app's facts do not show.
  auto constant = [](Json value) {
    return [value](const Json&, Reply reply) { reply(Outcome::value(value)); };
  };
  shell.add_op("plugin:app|name", constant(app.package.name));
  shell.add_op("plugin:app|version", constant(app.package.version));
  shell.add_op("plugin:app|identifier", constant(app.config.identifier));
  // Packs the version of the headers built against, not of the library loaded: 2.44.1 gives 24401.
  shell.add_op("plugin:app|shell_version", constant(WEBKIT_MAJOR_VERSION * 10000 + WEBKIT_MINOR_VERSION * 100 + WEBKIT_MICRO_VERSION));
  shell.add_op("plugin:app|bundle_type", constant(nullptr));
  shell.add_op("plugin:app|supports_multiple_windows", constant(false));
}

}  // namespace penrik::platform
