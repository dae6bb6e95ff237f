#pragma once
// Where the native side's time for one call went, sent with a posted call's answer as
// a Server-Timing header, so that the page (and the bridge benchmark) can tell the
// body's own time from what the crossing adds.
#include <chrono>
#include <string>

namespace penrik::platform {

struct AnswerTiming {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();  // the call reached the shell
  Clock::time_point body_start{};          // its arguments were read and handed on
  double args_ms = 0;   // reading and decoding the arguments, and the wait before the body
  double read_ms = 0;    // of which reading a posted call's body
  double decode_ms = 0;  // of which decoding the arguments' JSON text
  double body_ms = 0;   // the command's body
  double write_ms = 0;  // writing the answer's JSON text
  double main_ms = 0;   // the wait for the main thread, which hands the answer to the engine

  // Milliseconds from `from` until now.
  static double since(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  }
};

// The header's value: "args;dur=0.12, read;dur=0.05, decode;dur=0.04, body;dur=57.30, write;dur=8.10,
// main;dur=0.05".
std::string server_timing(const AnswerTiming& t);

}  // namespace penrik::platform
