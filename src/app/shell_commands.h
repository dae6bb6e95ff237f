#pragma once
// What the small shell commands read: the clipboard's HTML and the installed font
// families.
#include <string>
#include <string_view>
#include <vector>

namespace penrik::app {

// The HTML document in clipboard data. Data in the header form ("Version:",
// "StartHTML:", "EndHTML:" lines with byte offsets) gives the bytes between the two
// offsets; data that is plain HTML is answered whole. Anything unreadable (not UTF-8,
// offsets out of range or inside a character) gives the empty text.
std::string html_from_clipboard_data(std::string_view data);

// Family names as the page lists them: sorted by their lower-cased form (stable), a
// name equal to the one just before it dropped, names beginning with a dot skipped.
std::vector<std::string> sort_font_families(std::vector<std::string> names);

// The first family name of every installed font face, through fontconfig, sorted as
// above; empty when fontconfig cannot be loaded.
std::vector<std::string> system_font_families();

}  // namespace penrik::app
