#pragma once
// Shortcut texts as the page writes them ("CommandOrControl+Alt+N") in the form the
// X11 key grabber reads ("<Ctrl><Alt>N").
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace penrik::platform {

// The key-symbol name of a character outside ASCII ("Thai_kokai" for U+0E01), or
// nothing when it has none.
using CharKeyName = std::function<std::optional<std::string>(char32_t)>;

// Modifiers come out in one fixed order, so two spellings of one shortcut compare
// equal. Nothing for a text that is no shortcut: no key, an unknown name, two keys,
// or a plain key without a modifier (only function keys may stand alone).
std::optional<std::string> to_gtk_accelerator(std::string_view text,
                                              const CharKeyName& char_key_name = nullptr);

}  // namespace penrik::platform
