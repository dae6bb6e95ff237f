// One detection and recognition pass: the probability map cut into word boxes,
// the word crops read in batches and decoded greedily.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ocr/paddle.h"

namespace penrik::ocr {

namespace {

constexpr std::uint64_t kLongSide = 2000;
constexpr double kDetectSide = 736;
// The longest side a detection input may have: what the widest picture the
// padding rules allow reaches (8 × 736); tall thin pictures stay bounded too.
constexpr double kDetectMaxSide = 5888;
constexpr float kMaskThreshold = 0.3f;
// Serves twice: as the least mean probability of a region in boxes_from_map and as the least mean
// score of a read word in collect_text_lines.
constexpr float kBoxThreshold = 0.5f;
constexpr std::size_t kMaxRegions = 1000;
constexpr std::size_t kBatch = 6;
constexpr std::int64_t kRecHeight = 48;

double roundeven(double v) {
  // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
  return std::nearbyint(v);
}

// Drops the fraction. Negative values become 0, since converting them to an unsigned type is
// undefined.
std::uint64_t to_size(double v) {
  return v <= 0 ? 0 : static_cast<std::uint64_t>(v);
}

// 32 × roundeven(integer part of v ÷ 32)
std::uint64_t round32(double v) {
  // 80 is 2.5 times 32 and gives 64; 112 is 3.5 times and gives 128. Values below 17 give 0, so
  // callers that need a real size take at least 32.
  return 32 * static_cast<std::uint64_t>(roundeven(static_cast<double>(to_size(v)) / 32.0));
}

// Converting a double that doesn't fit is undefined, so the ends are pinned and NaN becomes 0
// before the cast.
std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return INT32_MAX;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

float normalise(std::uint8_t v) {
  // Maps 0 to -1 and 255 to 1. A tensor cell left at 0 therefore stands for middle grey, not
  // black.
  return (static_cast<float>(v) / 255.0f + -0.5f) * 2.0f;
}

// normalise() of every byte value, worked out once.
struct NormalTable {
  float v[256];
  NormalTable() {
    for (int i = 0; i < 256; ++i) v[i] = normalise(static_cast<std::uint8_t>(i));
  }
};

// Writes the picture's channels into one [3, rows, row_width] sample of a tensor.
void write_planes(const RgbImage& img, float* sample, std::uint64_t plane_rows,
                  std::uint64_t row_width) {
  static const NormalTable table;
  // The picture may be smaller than the plane but not larger. Cells to its right and below are
  // left alone, so a narrow word crop keeps the zeros its batch was filled with.
  const std::size_t plane = plane_rows * row_width;
  for (std::uint64_t y = 0; y < img.height; ++y) {
    const std::uint8_t* px = &img.bytes[y * img.width * 3];
    float* p0 = sample + y * row_width;
    float* p1 = p0 + plane;
    float* p2 = p1 + plane;
    for (std::uint64_t x = 0; x < img.width; ++x) {
      p0[x] = table.v[px[x * 3]];
      p1[x] = table.v[px[x * 3 + 1]];
      p2[x] = table.v[px[x * 3 + 2]];
    }
  }
}

// The first class of the highest score in a row; -1 where the quick way cannot
// tell (a NaN, or nothing above the lowest float), which the plain loop then reads.
std::int64_t quick_best(const float* row, std::int64_t classes) {
#if defined(__SSE2__)
  // The two registers are loaded with the first eight scores before the loop, so a shorter row
  // can't take this way.
  if (classes < 8) return -1;
  __m128 m0 = _mm_loadu_ps(row), m1 = _mm_loadu_ps(row + 4);
  // Lanes that met a NaN, which the maximum would pass over unseen.
  __m128 nan = _mm_or_ps(_mm_cmpunord_ps(m0, m0), _mm_cmpunord_ps(m1, m1));
  std::int64_t c = 8;
  for (; c + 8 <= classes; c += 8) {
    const __m128 a = _mm_loadu_ps(row + c), b = _mm_loadu_ps(row + c + 4);
    m0 = _mm_max_ps(m0, a);
    m1 = _mm_max_ps(m1, b);
    nan = _mm_or_ps(nan, _mm_or_ps(_mm_cmpunord_ps(a, a), _mm_cmpunord_ps(b, b)));
  }
  if (_mm_movemask_ps(nan) != 0) return -1;
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_max_ps(m0, m1));
  float top = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  // Up to seven scores remain after the blocks of eight and are read one by one, with the same NaN
  // rule.
  for (; c < classes; ++c) {
    if (std::isnan(row[c])) return -1;
    top = std::max(top, row[c]);
  }
  // The limit is the value decode_scores starts its own search from. A row with nothing above it
  // goes to that loop, which then leaves class 0 as the winner.
  if (!(top > -3.4028235e38f)) return -1;
  // The first score equal to the highest, as the plain loop keeps it.
  for (std::int64_t k = 0; k < classes; ++k) {
    // The registers hold the highest score but not its place, so a second walk finds it. With
    // equal highs at classes 2 and 5 it returns 2.
    if (row[k] == top) return k;
  }
  return -1;
#else
  (void)row;
  (void)classes;
  return -1;
#endif
}

// Both ends are inclusive, so a region of one pixel has equal minimum and maximum.
struct Region {
  std::int64_t min_x, min_y, max_x, max_y;
};

// Finds connected areas of the thresholded map and returns their bounding boxes, ordered by the
// first pixel a row-by-row scan meets. The fill uses its own stack, so a large area can't exhaust
// the call stack.
std::vector<Region> find_regions(const DetectionMap& map) {
  const std::int64_t mw = map.width, mh = map.height;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(mw * mh), 0);
  auto value = [&](std::int64_t x, std::int64_t y) { return map.values[y * mw + x]; };
  for (std::int64_t y = 0; y < mh; ++y) {
    for (std::int64_t x = 0; x < mw; ++x) {
      // Thickens the mask by a 2 × 2 square: one bright pixel at (5, 5) also switches on (6, 5),
      // (5, 6) and (6, 6). This joins areas separated by a narrow gap.
      bool on = value(x, y) > kMaskThreshold || (x > 0 && value(x - 1, y) > kMaskThreshold) ||
                (y > 0 && value(x, y - 1) > kMaskThreshold) ||
                (x > 0 && y > 0 && value(x - 1, y - 1) > kMaskThreshold);
      mask[y * mw + x] = on ? 1 : 0;
    }
  }
  std::vector<Region> regions;
  std::vector<std::uint8_t> seen(mask.size(), 0);
  std::vector<std::pair<std::int64_t, std::int64_t>> stack;
  // Both loops test the count, so the scan ends as soon as the limit is reached; areas further
  // down the map are then left out.
  for (std::int64_t y = 0; y < mh && regions.size() < kMaxRegions; ++y) {
    for (std::int64_t x = 0; x < mw && regions.size() < kMaxRegions; ++x) {
      if (!mask[y * mw + x] || seen[y * mw + x]) continue;
      Region r{x, y, x, y};
      seen[y * mw + x] = 1;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        r.min_x = std::min(r.min_x, cx);
        r.max_x = std::max(r.max_x, cx);
        r.min_y = std::min(r.min_y, cy);
        r.max_y = std::max(r.max_y, cy);
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
          for (std::int64_t dx = -1; dx <= 1; ++dx) {
            const std::int64_t nx = cx + dx, ny = cy + dy;
            if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= mw || ny >= mh) continue;
            const std::size_t i = ny * mw + nx;
            if (mask[i] && !seen[i]) {
              // Marked when pushed, not when popped; otherwise several neighbours could push the
              // same pixel before it was visited.
              seen[i] = 1;
              stack.push_back({nx, ny});
            }
          }
        }
      }
      regions.push_back(r);
    }
  }
  return regions;
}

std::vector<TextRect> boxes_to_rects(const std::vector<TextBox>& boxes, const PassGeometry& g,
                                     std::uint64_t width, std::uint64_t height) {
  std::vector<TextRect> rects;
  std::set<std::tuple<int, int, int, int>> seen;
  const auto top = static_cast<double>(g.pad_top);
  // The picture must not be empty, or width - 1 would wrap round. recognise_image turns empty
  // pictures away before a pass starts.
  const auto max_x = static_cast<std::int32_t>(std::min<std::uint64_t>(width - 1, INT32_MAX));
  const auto max_y = static_cast<std::int32_t>(std::min<std::uint64_t>(height - 1, INT32_MAX));
  for (const TextBox& b : boxes) {
    auto cx = [&](float v) { return std::clamp(saturate(roundeven(v * g.rx)), 0, max_x); };
    // The padding is taken off before scaling, as it exists in the prepared copy alone: with 10
    // rows on top and a factor of 2, row 30 becomes (30 - 10) × 2 = 40. Clamping both corners to
    // the last pixel keeps the rectangle inside the picture, as crop_rect demands.
    auto cy = [&](float v) { return std::clamp(saturate(roundeven((v - top) * g.ry)), 0, max_y); };
    const std::int32_t x0 = cx(b.x0), y0 = cy(b.y0), x1 = cx(b.x1), y1 = cy(b.y1);
    TextRect r{x0, y0, x1 - x0, y1 - y0};
    if (r.w < 4 || r.h < 4) continue;
    // Different boxes can round to the same rectangle; the first is kept, so a word isn't read
    // twice.
    if (!seen.insert({r.x, r.y, r.w, r.h}).second) continue;
    rects.push_back(r);
  }
  return rects;
}

// Cuts from the picture handed to the pass, not from the scaled copy, so recognition sees the
// detail detection gave up. Crop i belongs to rectangle i, which the later steps rely on.
std::vector<RgbImage> collect_crops(const RgbImage& picture, const std::vector<TextRect>& rects) {
  std::vector<RgbImage> crops;
  crops.reserve(rects.size());
  for (const TextRect& r : rects) crops.push_back(crop_box(picture, r));
  return crops;
}

std::vector<TextLine> collect_text_lines(const std::vector<TextRect>& rects,
                                         std::vector<DecodedWord>& words) {
  std::vector<TextLine> out;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    DecodedWord& w = words[i];
    // Written as a negated "at least" so that a NaN score is rejected too.
    if (!(w.score >= kBoxThreshold) || w.text.empty()) continue;
    out.push_back(
        TextLine{std::move(w.text), rects[i].x, rects[i].y, rects[i].w, rects[i].h, w.score});
  }
  return out;
}

}  // namespace

// Works out sizes without touching pixels, in the order the pass applies them: shrink a long side,
// enlarge a short one, pad a wide picture, then choose the detection size.
PassGeometry pass_geometry(std::uint64_t width, std::uint64_t height) {
  PassGeometry g;
  auto w = static_cast<double>(width), h = static_cast<double>(height);
  std::uint64_t cw = width, ch = height;
  if (std::max(cw, ch) > kLongSide) {
    const double s = static_cast<double>(kLongSide) / static_cast<double>(std::max(cw, ch));
    // Rounding to 32 changes the two sides differently, so each has its own way back. 4000 × 1000
    // becomes 1984 × 512, with rx = 4000 / 1984 and ry = 1000 / 512.
    cw = std::max<std::uint64_t>(32, round32(w * s));
    ch = std::max<std::uint64_t>(32, round32(h * s));
    g.rx = w / static_cast<double>(cw);
    g.ry = h / static_cast<double>(ch);
  }
  if (std::min(cw, ch) < 30) {
    const double before_w = static_cast<double>(cw), before_h = static_cast<double>(ch);
    const double s = 30.0 / static_cast<double>(std::min(cw, ch));
    cw = std::max<std::uint64_t>(32, round32(before_w * s));
    ch = std::max<std::uint64_t>(32, round32(before_h * s));
    // Multiplies by the factor already there, so that both steps are undone together. 100 × 20
    // becomes 160 × 32, and both factors are 0.625.
    g.rx = before_w * g.rx / static_cast<double>(cw);
    g.ry = before_h * g.ry / static_cast<double>(ch);
  }
  g.scaled_width = cw;
  g.scaled_height = ch;
  g.prepared_width = cw;
  g.prepared_height = ch;
  if (ch < 31 || static_cast<double>(cw) / static_cast<double>(ch) > 8.0) {
    // Pads to about a quarter of the width, and at least about 60 rows. For 1600 × 100, t is 200,
    // so 150 rows go above and 150 below and the height becomes 400.
    const std::uint64_t t = std::max<std::uint64_t>(30, to_size(static_cast<double>(cw) * 0.125));
    if (2 * t > ch) {
      g.pad_top = (2 * t - ch) / 2;
      g.prepared_height = ch + 2 * g.pad_top;
    }
  }
  const double pw = static_cast<double>(g.prepared_width);
  const double ph = static_cast<double>(g.prepared_height);
  const double m = std::min(pw, ph);
  double s = m <= 735 ? kDetectSide / m : 1.0;
  // The ceiling wins over the wish for a shorter side of 736. For 100 × 2000 the factor would be
  // 7.36 but is held to 2.944, giving 288 × 5888.
  s = std::min(s, kDetectMaxSide / std::max(pw, ph));
  // No factor is kept for this step: boxes_from_map goes from the map straight to the prepared
  // size.
  g.detect_width = round32(pw * s);
  g.detect_height = round32(ph * s);
  return g;
}

std::vector<TextBox> boxes_from_map(const DetectionMap& map, std::uint64_t prepared_width,
                                    std::uint64_t prepared_height) {
  std::vector<TextBox> boxes;
  const auto pw = static_cast<float>(prepared_width), ph = static_cast<float>(prepared_height);
  const auto mw = static_cast<float>(map.width), mh = static_cast<float>(map.height);
  for (const Region& r : find_regions(map)) {
    // The distance between the end pixels, one less than their number; the mean below adds the 1
    // back. A side under 3 thus means fewer than 4 pixels.
    const auto w = static_cast<float>(r.max_x - r.min_x);
    const auto h = static_cast<float>(r.max_y - r.min_y);
    if (std::min(w, h) < 3) continue;
    double sum = 0;
    for (std::int64_t y = r.min_y; y <= r.max_y; ++y) {
      // Averages the raw map over the whole bounding box, dark corners included, so a slanted area
      // scores lower than a level one of the same brightness.
      for (std::int64_t x = r.min_x; x <= r.max_x; ++x) sum += map.values[y * map.width + x];
    }
    const double mean = sum / ((static_cast<double>(w) + 1) * (static_cast<double>(h) + 1));
    if (static_cast<float>(mean) < kBoxThreshold) continue;
    // Area times 1.6 over the perimeter, added on every side. For 40 × 10 that is 400 × 1.6 / 100
    // = 6.4, which grows the box to 52.8 × 22.8.
    const float d = w * h * 1.6f / ((w + h) * 2);
    if (w + 2 * d < 5 || h + 2 * d < 5) continue;
    auto sx = [&](float v) {
      // Goes by the share of the map's width, whatever size the map has: 496 of 992 lands on 200
      // in a prepared width of 400. Growth past an edge is cut off there.
      return std::clamp(static_cast<float>(roundeven(v / mw * pw)), 0.0f, pw);
    };
    auto sy = [&](float v) {
      return std::clamp(static_cast<float>(roundeven(v / mh * ph)), 0.0f, ph);
    };
    boxes.push_back(
        TextBox{sx(static_cast<float>(r.min_x) - d), sy(static_cast<float>(r.min_y) - d),
                sx(static_cast<float>(r.max_x) + d), sy(static_cast<float>(r.max_y) + d)});
  }
  return boxes;
}

DecodedWord decode_scores(std::span<const float> scores, std::int64_t steps, std::int64_t classes,
                          const CharacterList& characters) {
  DecodedWord out;
  std::size_t previous = 0;
  double sum = 0;
  std::size_t counted = 0;
  for (std::int64_t t = 0; t < steps; ++t) {
    const float* row = scores.data() + t * classes;
    std::size_t best = 0;
    float best_score = -3.4028235e38f;
    if (const std::int64_t quick = quick_best(row, classes); quick >= 0) {
      best = static_cast<std::size_t>(quick);
      best_score = row[quick];
    } else {
      // Comparisons with NaN are false, so such scores are passed over; a row of nothing else ends
      // as class 0.
      for (std::int64_t c = 0; c < classes; ++c) {
        if (row[c] > best_score) {
          best_score = row[c];
          best = static_cast<std::size_t>(c);
        }
      }
    }
    // Class 0 is the blank and writes nothing, and a class repeated from the step before counts
    // once. Classes past the end of the character list are skipped instead of read out of bounds.
    if (best != 0 && best != previous && best < characters.size()) {
      out.text += characters[best];
      sum += best_score;
      ++counted;
    }
    // Updated on blanks too, which is what lets a doubled letter through: a, a, blank, a reads as
    // "aa".
    previous = best;
  }
  // The mean covers just the steps that wrote a character. With none the score is 0 and the text
  // empty, and collect_text_lines drops the word.
  out.score = counted == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(counted));
  return out;
}

Result<std::vector<TextLine>> detect_and_recognise(const RgbImage& picture, OcrModels& models,
                                                   const CharacterList& characters) {
  const PassGeometry g = pass_geometry(picture.width, picture.height);
  if (g.detect_width == 0 || g.detect_height == 0) return std::vector<TextLine>{};

  // The prepared copy: scaled, then padded with black rows above and below.
  RgbImage prepared = resize_bilinear(picture, g.scaled_width, g.scaled_height);
  if (g.pad_top > 0) {
    RgbImage padded{std::vector<std::uint8_t>(g.prepared_width * g.prepared_height * 3, 0),
                    g.prepared_width, g.prepared_height};
    std::copy(prepared.bytes.begin(), prepared.bytes.end(),
              padded.bytes.begin() + g.pad_top * g.prepared_width * 3);
    prepared = std::move(padded);
  }
  RgbImage detect = resize_bilinear(prepared, g.detect_width, g.detect_height);
  // Frees the pixels before the next large buffer is allocated; the same is done with the
  // detection picture below.
  prepared = RgbImage{};
  std::vector<float> input(3 * g.detect_width * g.detect_height, 0.0f);
  write_planes(detect, input.data(), g.detect_height, g.detect_width);
  detect = RgbImage{};
  auto map = models.run_detection(std::move(input), static_cast<std::int64_t>(g.detect_height),
                                  static_cast<std::int64_t>(g.detect_width));
  if (!map) return map.error();
  // Must come before boxes_from_map, which indexes the values by these sizes unchecked. The
  // product is taken as double so that large sizes can't overflow it.
  if (map->height < 0 || map->width < 0 ||
      static_cast<double>(map->values.size()) <
          static_cast<double>(map->height) * static_cast<double>(map->width)) {
    return Error{"text detection returned a short probability map"};
  }
  const auto boxes = boxes_from_map(*map, g.prepared_width, g.prepared_height);
  const auto rects = boxes_to_rects(boxes, g, picture.width, picture.height);
  if (rects.empty()) return std::vector<TextLine>{};

  std::vector<RgbImage> crops = collect_crops(picture, rects);
  std::vector<double> ratio(crops.size());
  std::vector<std::size_t> order(crops.size());
  for (std::size_t i = 0; i < crops.size(); ++i) {
    // Taken from the crop, not the rectangle, because crop_box may have swapped the sides.
    ratio[i] = static_cast<double>(crops[i].width) / static_cast<double>(crops[i].height);
    order[i] = i;
  }
  // Puts crops of similar shape into the same batch, where the widest sets the width for the rest,
  // and so keeps the padding small.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::strong_order(ratio[a], ratio[b]) < 0;
  });

  std::vector<DecodedWord> words(crops.size());
  for (std::size_t start = 0; start < order.size(); start += kBatch) {
    const std::size_t n = std::min(kBatch, order.size() - start);
    double widest = 320.0 / 48.0;
    for (std::size_t k = 0; k < n; ++k) widest = std::max(widest, ratio[order[start + k]]);
    // The batch is at least 320 wide. If its widest crop has a ratio of 10 the width is 480, and a
    // crop of ratio 3 fills 144 columns and leaves the others at zero.
    const std::uint64_t bw = to_size(widest * 48);
    const std::size_t sample = 3 * kRecHeight * bw;
    std::vector<float> batch(n * sample, 0.0f);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = order[start + k];
      // Rounded up while the batch width is rounded down, hence the upper limit: a ratio of 6.71
      // gives 323 here but 322 for the batch, and write_planes must not run past its row.
      const auto tw = std::clamp<std::uint64_t>(to_size(std::ceil(ratio[i] * 48)), 1, bw);
      RgbImage resized = resize_bilinear(crops[i], tw, kRecHeight);
      write_planes(resized, batch.data() + k * sample, kRecHeight, bw);
    }
    auto scores = models.run_recognition(std::move(batch), static_cast<std::int64_t>(n),
                                         static_cast<std::int64_t>(bw));
    if (!scores) return scores.error();
    const std::int64_t steps = scores->steps, classes = scores->classes;
    // Guards the pointer arithmetic below, which takes steps × classes scores for each crop.
    if (steps < 0 || classes < 0 ||
        static_cast<double>(scores->values.size()) <
            static_cast<double>(n) * static_cast<double>(steps) * static_cast<double>(classes)) {
      return Error{"text recognition returned too few scores"};
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::span<const float> sample_scores(scores->values.data() + k * steps * classes,
                                           static_cast<std::size_t>(steps * classes));
      // Stored under the crop's original index, which undoes the sorting: words[i] again belongs
      // to rects[i].
      words[order[start + k]] = decode_scores(sample_scores, steps, classes, characters);
    }
  }
  return collect_text_lines(rects, words);
}

}  // namespace penrik::ocr
