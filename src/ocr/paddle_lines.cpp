// A whole picture read: strips along the longer side of a large picture, then the
// words gathered into lines in reading order.
#include <unicode/utf8.h>

#include <algorithm>

#include "ocr/paddle.h"

namespace penrik::ocr {

namespace {

constexpr std::uint64_t kMaxSingle = 2000;
constexpr std::uint64_t kStrip = 1600;
// Must stay kStrip less twice kMargin. Neighbouring strips overlap by 200 pixels and each gives up
// 100 of them, so the ranges they keep words from meet without a gap or an overlap.
constexpr std::uint64_t kStep = 1400;
constexpr std::uint64_t kMargin = 100;
constexpr std::int32_t kLineGap = 10;

void append_code_point(std::string& out, char32_t cp) {
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, cp);
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

// Works on code points but remembers the bytes each came from, so whatever isn't mended is copied
// byte for byte. Ill-formed bytes count as U+FFFD for the comparison only and come out unchanged.
std::string fix_thai(std::string_view text) {
  std::vector<char32_t> cps;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // byte range of each scalar
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t from = i;
    UChar32 c = 0;
    U8_NEXT(text.data(), i, length, c);
    cps.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    spans.push_back({static_cast<std::size_t>(from), static_cast<std::size_t>(i)});
  }
  constexpr char32_t kNikhahit = 0x0E4D, kSaraAa = 0x0E32, kSaraAm = 0x0E33;
  auto tone = [](char32_t c) { return c >= 0x0E48 && c <= 0x0E4B; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size();) {
    if (cps[i] == kNikhahit && i + 1 < cps.size() && cps[i + 1] == kSaraAa) {
      append_code_point(out, kSaraAm);
      i += 2;
    } else if (cps[i] == kNikhahit && i + 2 < cps.size() && tone(cps[i + 1]) &&
               cps[i + 2] == kSaraAa) {
      // With a tone mark in between, the mark is written first and the joined vowel after it: 0E4D
      // 0E48 0E32 becomes 0E48 0E33.
      append_code_point(out, cps[i + 1]);
      append_code_point(out, kSaraAm);
      i += 3;
    } else {
      out.append(text.substr(spans[i].first, spans[i].second - spans[i].first));
      ++i;
    }
  }
  return out;
}

std::string assemble_lines(std::vector<TextLine> words) {
  std::vector<const TextLine*> by_y(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) by_y[i] = &words[i];
  // Sorts pointers, so the texts stay where they are. Both sorts are stable: words that tie keep
  // the order they came in.
  std::stable_sort(by_y.begin(), by_y.end(),
                   [](const TextLine* a, const TextLine* b) { return a->y < b->y; });
  std::vector<std::pair<std::uint64_t, const TextLine*>> numbered;
  numbered.reserve(by_y.size());
  std::uint64_t line = 0;
  for (std::size_t i = 0; i < by_y.size(); ++i) {
    // Compares with the word just before, not with the first of the line, so a line may drift
    // downwards: tops at 0, 8 and 16 make one line, while 0 and 10 make two. The subtraction is
    // done in 64 bits so that it can't overflow.
    if (i > 0 && static_cast<std::int64_t>(by_y[i]->y) - by_y[i - 1]->y >= kLineGap) ++line;
    numbered.push_back({line, by_y[i]});
  }
  // Needs the line numbers settled beforehand; "less than 10 apart" is not transitive and could
  // not serve as a sort order by itself.
  std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->x < b.second->x;
  });
  std::string text;
  for (std::size_t i = 0; i < numbered.size(); ++i) {
    if (i > 0) text += numbered[i].first != numbered[i - 1].first ? '\n' : ' ';
    text += numbered[i].second->text;
  }
  // Runs on the joined text, but the space or line break between words keeps marks of two
  // different words from being merged.
  return fix_thai(text);
}

Result<std::string> recognise_image(const RgbImage& picture, OcrModels& models,
                                    const CharacterList& characters) {
  const std::uint64_t w = picture.width, h = picture.height;
  if (w == 0 || h == 0) return std::string();
  const std::uint64_t longest = std::max(w, h);
  if (longest <= kMaxSingle) {
    auto words = detect_and_recognise(picture, models, characters);
    if (!words) return words.error();
    return assemble_lines(std::move(*words));
  }
  // A square picture too large for one pass is cut into rows.
  const bool columns = h < w;
  std::vector<TextLine> kept;
  for (std::uint64_t start = 0;; start += kStep) {
    const std::uint64_t end = std::min(longest, start + kStrip);
    // For a longer side of 2500 the strips are 0 to 1600 and 1400 to 2500, keeping centres in 0 to
    // 1500 and 1500 to 2500. A further strip is begun only when more than 1600 pixels remained
    // from the previous start, so the last one is longer than 200.
    const bool last = start + kStrip >= longest;
    const auto s = static_cast<std::int32_t>(start), len = static_cast<std::int32_t>(end - start);
    const TextRect strip = columns ? TextRect{s, 0, len, static_cast<std::int32_t>(h)}
                                   : TextRect{0, s, static_cast<std::int32_t>(w), len};
    const std::uint64_t low = start == 0 ? 0 : start + kMargin;
    const std::uint64_t high = last ? longest : start + kStrip - kMargin;
    auto words = detect_and_recognise(crop_rect(picture, strip), models, characters);
    // One failed strip fails the whole reading; words kept so far are dropped.
    if (!words) return words.error();
    for (TextLine& word : *words) {
      std::int64_t centre;
      if (columns) {
        word.x += s;
        centre = static_cast<std::int64_t>(word.x) + word.w / 2;
      } else {
        word.y += s;
        centre = static_cast<std::int64_t>(word.y) + word.h / 2;
      }
      // The lower bound is included and the upper is not, so a centre at exactly 1500 belongs to
      // the second strip alone. The test uses whole-picture coordinates, which is why the strip's
      // start is added first.
      if (centre >= static_cast<std::int64_t>(low) && centre < static_cast<std::int64_t>(high)) {
        kept.push_back(std::move(word));
      }
    }
    if (last) break;
  }
  return assemble_lines(std::move(kept));
}

}  // namespace penrik::ocr
