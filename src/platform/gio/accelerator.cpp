/*
 * Turns a shortcut written as parts joined by "+", such as "CmdOrCtrl+Shift+p", into a GTK
 * accelerator, here "<Ctrl><Shift>P". The last part is split off as the key and the parts before
 * it are gathered as modifier bits. The key is then tried as a function key, an ASCII letter or
 * digit, punctuation, a named key, and last as one other character named by the caller's function.
 * Text that does not fit gives no value rather than a partial accelerator.
 */
#include "platform/gio/accelerator.h"

#include <glib.h>

#include <array>
#include <utility>
#include <vector>

#include "lib/text.h"

namespace penrik::platform {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Separate bits, so that a modifier given twice, as in "Ctrl+Control+A", counts once.
enum Modifier { kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

// Expects a lowercased name and answers 0 for one that is no modifier. "cmdorctrl" gives Ctrl,
// while "cmd" alone gives Super.
int modifier_of(const std::string& name) {
  static const std::array<std::pair<const char*, int>, 15> table{{
      {"commandorcontrol", kCtrl},
      {"cmdorctrl", kCtrl},
      {"commandorctrl", kCtrl},
      {"cmdorcontrol", kCtrl},
      {"control", kCtrl},
      {"ctrl", kCtrl},
      {"alt", kAlt},
      {"option", kAlt},
      {"shift", kShift},
      {"super", kSuper},
      {"meta", kSuper},
      {"command", kSuper},
      {"cmd", kSuper},
      {"win", kSuper},
      {"os", kSuper},
  }};
  for (const auto& [n, m] : table) {
    if (name == n) return m;
  }
  return 0;
}

std::optional<std::string> named_key(const std::string& name) {
  // The array size must match the entries: a slot left over would hold a null name, which cannot
  // be compared with a string.
  static const std::array<std::pair<const char*, const char*>, 33> table{{
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"printscreen", "Print"},
      {"pause", "Pause"},
      {"scrolllock", "Scroll_Lock"},
      {"capslock", "Caps_Lock"},
      {"numlock", "Num_Lock"},
      {"contextmenu", "Menu"},
      {"mediaplaypause", "XF86AudioPlay"},
      {"audiovolumeup", "XF86AudioRaiseVolume"},
      {"audiovolumedown", "XF86AudioLowerVolume"},
  }};
  for (const auto& [n, k] : table) {
    if (name == n) return std::string(k);
  }
  return std::nullopt;
}

std::optional<std::string> punctuation_key(char ch) {
  switch (ch) {
    case ',':
      return "comma";
    case '.':
      return "period";
    case '/':
      return "slash";
    case ';':
      return "semicolon";
    case '\'':
      return "apostrophe";
    case '[':
      return "bracketleft";
    case ']':
      return "bracketright";
    case '\\':
      return "backslash";
    case '-':
      return "minus";
    case '=':
      return "equal";
    case '`':
      return "grave";
    case '+':
      return "plus";
    default:
      return std::nullopt;
  }
}

// F1 to F24.
bool is_function_key(const std::string& lowered) {
  if (lowered.size() < 2 || lowered.size() > 3 || lowered[0] != 'f') return false;
  int n = 0;
  for (std::size_t i = 1; i < lowered.size(); ++i) {
    if (!g_ascii_isdigit(lowered[i])) return false;
    n = n * 10 + (lowered[i] - '0');
  }
  // The first digit may not be 0, so "f05" is refused although it counts as 5; "f25" is out of
  // range.
  return n >= 1 && n <= 24 && lowered[1] != '0';
}

}  // namespace

std::optional<std::string> to_gtk_accelerator(std::string_view text,
                                              const CharKeyName& char_key_name) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  // The key may itself be "+", as in "Control++".
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  std::string_view last;
  // "Control++" leaves "Control" as the modifiers and "+" as the key; splitting at the last "+"
  // would leave the key empty.
  if (rest.size() >= 2 && rest.substr(rest.size() - 2) == "++") {
    last = "+";
    rest.remove_suffix(2);
  } else if (rest == "+") {
    last = "+";
    rest = {};
  } else {
    auto plus = rest.rfind('+');
    last = plus == std::string_view::npos ? rest : rest.substr(plus + 1);
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(0, plus);
  }
  int modifiers = 0;
  while (!rest.empty()) {
    auto plus = rest.find('+');
    // When no "+" is left, `plus` is npos and the part is all that remains.
    std::string_view part = trim(rest.substr(0, plus));
    int m = modifier_of(text::ascii_lower(part));
    if (m == 0) return std::nullopt;  // an unknown modifier, or a second key
    modifiers |= m;
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
  }

  last = trim(last);
  if (last.empty()) return std::nullopt;
  std::string lowered = text::ascii_lower(last);
  std::optional<std::string> key;
  // Tested before the other kinds, and kept because a function key may stand without modifiers. A
  // lone "f" is too short and stays a letter.
  bool function_key = is_function_key(lowered);
  if (function_key) {
    key = "F" + lowered.substr(1);
  } else if (last.size() == 1 && g_ascii_isalnum(last[0])) {
    key = std::string(1, static_cast<char>(g_ascii_toupper(last[0])));
  } else if (last.size() == 1) {
    key = punctuation_key(last[0]);
  } else if (auto named = named_key(lowered)) {
    // Names are matched in any case, since `lowered` is used: "PageUp" becomes "Page_Up".
    key = named;
  } else if (text::is_valid_utf8(last) &&
             g_utf8_strlen(last.data(), static_cast<gssize>(last.size())) == 1 && char_key_name) {
    // GLib's UTF-8 calls need valid text, hence the check before them. "é" is two bytes but one
    // character, so it arrives here and is passed on as "É".
    key = char_key_name(g_unichar_toupper(g_utf8_get_char(last.data())));
  }
  // "Ctrl+Shift" ends here: its last part is a modifier, not a key.
  if (!key || modifier_of(lowered) != 0) return std::nullopt;
  // "F5" may stand alone, but "A" or "Delete" needs at least one modifier.
  if (modifiers == 0 && !function_key) return std::nullopt;

  std::string out;
  // The fixed order gives "Shift+Ctrl+P" and "Ctrl+Shift+P" the same result, "<Ctrl><Shift>P".
  if (modifiers & kCtrl) out += "<Ctrl>";
  if (modifiers & kAlt) out += "<Alt>";
  if (modifiers & kShift) out += "<Shift>";
  if (modifiers & kSuper) out += "<Super>";
  return out + *key;
}

}  // namespace penrik::platform
