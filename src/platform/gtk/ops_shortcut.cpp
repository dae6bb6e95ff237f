// Global shortcuts: X11 key grabs through keybinder, so a shortcut works while
// another program has the focus. A press reaches the page as the event
// "global-shortcut" {shortcut, id, state}. Where no grab can be had (a Wayland
// session, a key another program holds) registration fails with a clear text.
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gio/accelerator.h"
#include "platform/gtk/ops.h"

namespace penrik::platform {
namespace {

inline constexpr const char* kShortcutEvent = "global-shortcut";

struct Bound {
  Shell* shell;
  std::string shortcut;  // as the page wrote it
  std::uint32_t id;
};

// Registered shortcuts by their grab form; the grabber only borrows them. Main
// thread only.
std::map<std::string, std::unique_ptr<Bound>> g_bound;
std::uint32_t g_next_id = 1;
bool g_available = false;

std::optional<std::string> grab_form(const std::string& text) {
  auto form = to_gtk_accelerator(text, [](char32_t ch) -> std::optional<std::string> {
    const char* name = gdk_keyval_name(gdk_unicode_to_keyval(ch));
    if (name == nullptr) return std::nullopt;
    return std::string(name);
  });
  if (!form) return std::nullopt;
  // Only names this keyboard layer knows can be grabbed.
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(form->c_str(), &keyval, &mods);
  if (keyval == 0) return std::nullopt;
  return form;
}

// A grab needs a key that types this symbol on the current layout; keybinder
// reports a missing key as a failed grab.
bool on_this_layout(const std::string& form) {
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(form.c_str(), &keyval, &mods);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  bool found = gdk_keymap_get_entries_for_keyval(
                   gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) &&
               n > 0;
  g_free(keys);
  return found;
}

void on_key(const char*, void* data) {
  auto* b = static_cast<Bound*>(data);
  b->shell->emit(kShortcutEvent, {{"shortcut", b->shortcut}, {"id", b->id}, {"state", "Pressed"}});
}

std::vector<std::string> shortcuts_arg(const Json& args) {
  std::vector<std::string> out;
  auto it = args.find("shortcuts");
  if (it != args.end() && it->is_array()) {
    for (const Json& s : *it) {
      if (s.is_string()) out.push_back(s.get<std::string>());
    }
  }
  return out;
}

void unbind(const std::string& form) {
  keybinder_unbind_all(form.c_str());
  g_bound.erase(form);
}

}  // namespace

void register_shortcut_ops(Shell& shell) {
  GdkDisplay* display = gdk_display_get_default();
  g_available = display != nullptr && GDK_IS_X11_DISPLAY(display);
  if (g_available) keybinder_init();

  shell.add_op("plugin:global-shortcut|register", [&shell](const Json& args, Reply reply) {
    std::vector<std::string> shortcuts = shortcuts_arg(args);
    if (shortcuts.empty()) {
      reply(Outcome::error(
          "invalid args `shortcuts` for command `register`: expected a list of shortcuts"));
      return;
    }
    if (!g_available || !keybinder_supported()) {
      reply(Outcome::error(
          "Global shortcuts are not available in this session: they need an X11 display"));
      return;
    }
    // All or nothing: a failure releases what this call already took.
    std::vector<std::string> taken;
    auto undo = [&taken] {
      for (const auto& f : taken) unbind(f);
    };
    for (const auto& text : shortcuts) {
      auto form = grab_form(text);
      if (!form) {
        undo();
        reply(Outcome::error(fmt::format("Unsupported shortcut: {}", text)));
        return;
      }
      if (g_bound.count(*form) != 0) {
        undo();
        reply(Outcome::error(fmt::format("Shortcut {} is already registered", text)));
        return;
      }
      if (!on_this_layout(*form)) {
        undo();
        reply(Outcome::error(fmt::format("Shortcut {} has no key on this keyboard layout", text)));
        return;
      }
      auto b = std::make_unique<Bound>(Bound{&shell, text, g_next_id++});
      if (!keybinder_bind(form->c_str(), on_key, b.get())) {
        undo();
        reply(
            Outcome::error(fmt::format("Shortcut {} is already in use by another program", text)));
        return;
      }
      g_bound.emplace(*form, std::move(b));
      taken.push_back(*form);
    }
    reply(Outcome::value());
  });

  shell.add_op("plugin:global-shortcut|unregister", [](const Json& args, Reply reply) {
    for (const auto& text : shortcuts_arg(args)) {
      auto form = grab_form(text);
      if (form && g_bound.count(*form) != 0) unbind(*form);
    }
    reply(Outcome::value());
  });

  shell.add_op("plugin:global-shortcut|is_registered", [](const Json& args, Reply reply) {
    auto it = args.find("shortcut");
    if (it == args.end() || !it->is_string()) {
      reply(
          Outcome::error("invalid args `shortcut` for command `is_registered`: expected a string"));
      return;
    }
    auto form = grab_form(it->get<std::string>());
    reply(Outcome::value(form.has_value() && g_bound.count(*form) != 0));
  });
}

}  // namespace penrik::platform
