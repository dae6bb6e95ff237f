#pragma once
// The picture buffer of text recognition, its operations, one detection and
// recognition pass, and the whole-picture reading with strips and line assembly.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ocr/models.h"

namespace penrik::ocr {

// Three bytes a pixel (blue, green, red once flattened), rows without gaps.
struct RgbImage {
  std::vector<std::uint8_t> bytes;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

struct TextRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const TextRect&) const = default;
};

struct TextLine {
  std::string text;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  float score = 0;
};

// Picture operations. They report no errors: a caller that reaches outside the
// picture breaks an invariant, which throws std::logic_error.
RgbImage flatten_over_white(std::uint64_t width, std::uint64_t height,
                            std::span<const std::uint8_t> rgba);
RgbImage resize_bilinear(const RgbImage& src, std::uint64_t width, std::uint64_t height);
RgbImage crop_rect(const RgbImage& src, TextRect r);
RgbImage crop_box(const RgbImage& src, TextRect r);

// The sizes the pass prepares a picture at (exposed for the tests of their rules).
struct PassGeometry {
  std::uint64_t scaled_width = 0, scaled_height = 0;  // after the longer- and shorter-side steps
  std::uint64_t pad_top = 0;                          // black rows added above (and below)
  std::uint64_t prepared_width = 0, prepared_height = 0;
  std::uint64_t detect_width = 0, detect_height = 0;
  double rx = 1, ry = 1;  // prepared (unpadded) to pass picture
};
PassGeometry pass_geometry(std::uint64_t width, std::uint64_t height);

// Region boxes of a probability map, in the prepared picture's coordinates.
struct TextBox {
  float x0, y0, x1, y1;
};
std::vector<TextBox> boxes_from_map(const DetectionMap& map, std::uint64_t prepared_width,
                                    std::uint64_t prepared_height);

// Greedy CTC decoding of one crop's scores: its text and mean winning score.
struct DecodedWord {
  std::string text;
  float score = 0;
};
DecodedWord decode_scores(std::span<const float> scores, std::int64_t steps, std::int64_t classes,
                          const CharacterList& characters);

Result<std::vector<TextLine>> detect_and_recognise(const RgbImage& picture, OcrModels& models,
                                                   const CharacterList& characters);

// Joins words into lines (by top edge), orders each line by x and mends sara am.
std::string assemble_lines(std::vector<TextLine> words);
std::string fix_thai(std::string_view text);

Result<std::string> recognise_image(const RgbImage& picture, OcrModels& models,
                                    const CharacterList& characters);

}  // namespace penrik::ocr
