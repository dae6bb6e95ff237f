/*
 * Formats one call's measured times as a single line of named durations in milliseconds, each with
 * two decimals, for the page to read.
 */
#include "platform/gtk/headless/answer_timing.h"

#include <cstdio>

namespace penrik::platform {

std::string server_timing(const AnswerTiming& t) {
  char out[224];
  const int n = std::snprintf(out, sizeof out,
                              "args;dur=%.2f, read;dur=%.2f, decode;dur=%.2f, body;dur=%.2f, "
                              "write;dur=%.2f, main;dur=%.2f",
                              t.args_ms, t.read_ms, t.decode_ms, t.body_ms, t.write_ms, t.main_ms);
  // A negative count means formatting failed and gives an empty value.
  return std::string(out, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace penrik::platform
