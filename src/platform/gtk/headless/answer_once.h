#pragma once
// An answer channel that lets only its first answer through: a page call is settled
// once, however often a body or a time limit answers it.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "lib/outcome.h"

namespace penrik::platform {

inline std::function<void(Outcome)> answer_once(std::function<void(Outcome)> send) {
  auto sent = std::make_shared<std::atomic<bool>>(false);
  return [sent, send = std::move(send)](Outcome outcome) {
    if (!sent->exchange(true)) send(std::move(outcome));
  };
}

}  // namespace penrik::platform
