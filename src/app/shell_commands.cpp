/*
 * Answers small page commands about the clipboard, fonts, paths and the device. Clipboard data
 * comes from the platform through a promise, is turned into UTF-8 where it is UTF-16, and is then
 * cut to its HTML part. Font names go from fontconfig through the sorter, which also drops
 * repeats. Unreadable clipboard data and a failed font lookup become empty results, not errors.
 */
#include "app/shell_commands.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <charconv>
#include <future>
#include <memory>
#include <optional>

#include "app/bodies.h"
#include "files/supported_path.h"
#include "lib/device_name.h"
#include "lib/text.h"

namespace penrik::app {
namespace {

// Header offsets: an optional plus sign and decimal digits.
std::optional<std::size_t> parse_offset(std::string_view v) {
  // One plus sign is dropped, so "+12" gives 12, while "+" alone and "++12" give nothing.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::size_t out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  // from_chars stops at the first character that is not a digit, so the end check refuses "12a";
  // the error code covers "-1" and numbers too large for size_t.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

// Some programs offer "text/html" as UTF-16 with a byte-order mark.
std::optional<std::string> utf16_with_bom_to_utf8(std::string_view data) {
  if (data.size() < 2) return std::nullopt;
  auto b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
  bool le = b0 == 0xFF && b1 == 0xFE, be = b0 == 0xFE && b1 == 0xFF;
  // No value means "not UTF-16, use the bytes as they are"; an empty string means UTF-16 that is
  // broken. The caller depends on the difference.
  if (!le && !be) return std::nullopt;
  if (data.size() % 2 != 0) return std::string();
  auto unit = [&](std::size_t i) {
    auto a = static_cast<unsigned char>(data[i]), b = static_cast<unsigned char>(data[i + 1]);
    return static_cast<char32_t>(le ? (a | (b << 8)) : ((a << 8) | b));
  };
  std::string out;
  for (std::size_t i = 2; i < data.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      // The size is even here, so when i + 2 is in range the whole second unit is.
      if (i + 2 >= data.size()) return std::string();
      char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::string();
      // A surrogate pair carries ten bits in each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::string();
    }
    // The ranges choose one to four UTF-8 bytes. U+00E9 takes two: 0xC0 | 3 and 0x80 | 0x29, which
    // is C3 A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

std::string html_from_clipboard_data(std::string_view raw) {
  std::string converted;
  if (auto utf8 = utf16_with_bom_to_utf8(raw)) {
    converted = std::move(*utf8);
    // From here raw views converted, which therefore has to live until the function returns.
    raw = converted;
  }
  if (!text::is_valid_utf8(raw)) return {};
  std::string_view data = raw;
  if (data.substr(0, 8) != "Version:") return std::string(data);

  // The header form: "Key:Value" lines; StartHTML and EndHTML hold byte offsets.
  std::size_t start = 0, end = data.size();
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t nl = data.find('\n', pos);
    // On a last line without a newline, npos is passed as the length and substr takes the rest.
    std::string_view line = data.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? data.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon), value = line.substr(colon + 1);
    if (key != "StartHTML" && key != "EndHTML") continue;
    auto offset = parse_offset(value);
    // Bounds not read by then keep their defaults, 0 and the full size. "StartHTML:-1" ends the
    // scan this way.
    if (!offset) break;  // the header ends at the first unreadable offset
    (key == "StartHTML" ? start : end) = *offset;
  }
  if (start > end || end > data.size()) return {};
  if (!text::is_char_boundary(data, start) || !text::is_char_boundary(data, end)) return {};
  return std::string(data.substr(start, end - start));
}

std::vector<std::string> sort_font_families(std::vector<std::string> names) {
  std::vector<std::pair<std::string, std::string>> keyed;  // lower-cased form, name
  keyed.reserve(names.size());
  for (auto& name : names) {
    if (!name.empty() && name.front() == '.') continue;  // hidden system faces
    // std::move is only a cast here; the name is emptied inside emplace_back, after to_lower has
    // read it.
    keyed.emplace_back(text::to_lower(name), std::move(name));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [key, name] : keyed) {
    // Compares the names, not the keys, so "Arial" and "arial" both stay.
    if (!out.empty() && out.back() == name) continue;
    out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::string> system_font_families() {
  // This configuration belongs to the caller. Its guard is declared first and so destroyed last,
  // after the font set made from it.
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return {};
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config_guard(config, FcConfigDestroy);
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                  FcPatternDestroy);
  // File and index make every face its own entry, so each contributes its first name.
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
      FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr), FcObjectSetDestroy);
  if (!pattern || !objects) return {};
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
      FcFontList(config, pattern.get(), objects.get()), FcFontSetDestroy);
  if (!set) return {};
  std::vector<std::string> names;
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    // The string belongs to the pattern, so the name is copied out before the set is destroyed.
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch &&
        family != nullptr) {
      names.push_back(text::to_valid_utf8(reinterpret_cast<const char*>(family)));
    }
  }
  return sort_font_families(std::move(names));
}

Outcome app_platform(const Args&, CommandContext&) {
  return Outcome::value("desktop");
}

Outcome device_default_name(const Args&, CommandContext&) {
  return Outcome::value(penrik::device_default_name());
}

// A task: the platform reads the clipboard without blocking the main thread and
// answers within its own time limit, which bounds this wait.
Outcome read_clipboard_html(const Args&, CommandContext& ctx) {
  // The callback holds its own share of the promise, so set_value still has a live object if this
  // function returns as soon as the value is there.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> data = answer->get_future();
  ctx.platform.clipboard_html(
      [answer](std::optional<std::string> html) { answer->set_value(std::move(html)); });
  auto html = data.get();
  // A clipboard without HTML and HTML that cannot be read both answer the empty text.
  return Outcome::value(html ? html_from_clipboard_data(*html) : std::string());
}

Outcome list_system_fonts(const Args&, CommandContext&) {
  return Outcome::value(system_font_families());
}

Outcome filter_supported_paths(const Args& a, CommandContext&) {
  Json out = Json::array();
  for (auto& path : a.take_texts("paths")) {
    // The path is moved only after it passed the check; the order of the list is kept.
    if (files::is_supported_path(path)) out.push_back(std::move(path));
  }
  return Outcome::value(std::move(out));
}

}  // namespace penrik::app
